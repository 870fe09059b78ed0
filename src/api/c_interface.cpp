// SPDX-License-Identifier: BSD-2-Clause
// The C interface: each entry point converts its structs to and from the C++
// host interface and catches every exception, so none crosses into C.
#include "vintrel/vintrel_c.h"

#include <cstring>
#include <new>

#include "vintrel/host.h"

// The C codes are the C++ statuses' values.
static_assert(VINTREL_OK == int(vintrel::Status::Ok) &&
                  VINTREL_PARTIAL == int(vintrel::Status::Partial) &&
                  VINTREL_NOTHING_DECODED == int(vintrel::Status::NothingDecoded) &&
                  VINTREL_REFUSED_RGB_FOR_422 == int(vintrel::Status::RefusedRGBFor422) &&
                  VINTREL_REFUSED_LINE_STRIDE == int(vintrel::Status::RefusedLineStride) &&
                  VINTREL_REFUSED_DOWNSCALE == int(vintrel::Status::RefusedDownscale) &&
                  VINTREL_REFUSED_REDUCED_DEEP == int(vintrel::Status::RefusedReducedDeep) &&
                  VINTREL_REFUSED_INTERLACED_STRIDE ==
                      int(vintrel::Status::RefusedInterlacedStride) &&
                  VINTREL_REFUSED_BIT_DEPTH == int(vintrel::Status::RefusedBitDepth) &&
                  VINTREL_BUFFER_TOO_SMALL == int(vintrel::Status::BufferTooSmall) &&
                  VINTREL_INVALID_ARGUMENT == int(vintrel::Status::InvalidArgument) &&
                  VINTREL_NOT_A_FRAME == int(vintrel::Status::NotAFrame) &&
                  VINTREL_OUT_OF_MEMORY == int(vintrel::Status::OutOfMemory) &&
                  VINTREL_INTERNAL_ERROR == int(vintrel::Status::InternalError) &&
                  VINTREL_TRUNCATED == int(vintrel::Status::Truncated) &&
                  VINTREL_REFUSED_FORMAT == int(vintrel::Status::RefusedFormat),
              "C status codes");
static_assert(VINTREL_PATH_AUTO == int(vintrel::CodePath::Auto) &&
                  VINTREL_PATH_SSE2 == int(vintrel::CodePath::SSE2) &&
                  VINTREL_PATH_AVX2 == int(vintrel::CodePath::AVX2),
              "C path codes");
static_assert(VINTREL_MATRIX_BT601 == int(vintrel::ARGBMatrix::BT601) &&
                  VINTREL_MATRIX_BT709 == int(vintrel::ARGBMatrix::BT709) &&
                  VINTREL_MATRIX_BT2020 == int(vintrel::ARGBMatrix::BT2020),
              "C matrix codes");

namespace {

// The fields of the two frame descriptions, C++ name then C name; each
// direction converts the value to the other side's type.
#define VINTREL_FRAME_INFO_FIELDS(X)                   \
    X(frameBytes, frame_bytes)                         \
    X(headerBytes, header_bytes)                       \
    X(width, width)                                    \
    X(height, height)                                  \
    X(chromaFormat, chroma_format)                     \
    X(interlaceMode, interlace_mode)                   \
    X(fieldOrder, field_order)                         \
    X(pictureCount, picture_count)                     \
    X(alphaChannelType, alpha_channel_type)            \
    X(alphaBits, alpha_bits)                           \
    X(colorPrimaries, color_primaries)                 \
    X(transferCharacteristic, transfer_characteristic) \
    X(matrixCoefficients, matrix_coefficients)         \
    X(argbMatrix, argb_matrix)                         \
    X(aspectRatioCode, aspect_ratio_code)              \
    X(frameRateCode, frame_rate_code)                  \
    X(bitstreamVersion, bitstream_version)             \
    X(alphaScaleBits, alpha_scale_bits)

void toC(const vintrel::FrameInfo& f, vintrel_frame_info& c) {
#define VINTREL_TO_C(cpp, cName) c.cName = decltype(c.cName)(f.cpp);
    VINTREL_FRAME_INFO_FIELDS(VINTREL_TO_C)
#undef VINTREL_TO_C
    std::memcpy(c.encoder, f.encoder, sizeof c.encoder);
}

}  // namespace

vintrel::FrameInfo vintrelFrameInfoFromC(const vintrel_frame_info& c) {
    vintrel::FrameInfo f;
#define VINTREL_FROM_C(cpp, cName) f.cpp = decltype(f.cpp)(c.cName);
    VINTREL_FRAME_INFO_FIELDS(VINTREL_FROM_C)
#undef VINTREL_FROM_C
    std::memcpy(f.encoder, c.encoder, sizeof f.encoder);
    return f;
}

#undef VINTREL_FRAME_INFO_FIELDS

namespace {

vintrel::FrameInfo fromC(const vintrel_frame_info& c) { return vintrelFrameInfoFromC(c); }

vintrel::OutputRequest fromC(const vintrel_request& c) {
    vintrel::OutputRequest r;
    r.downscaleLog2 = c.size;
    r.coding = ColorCoding(c.coding);
    r.bitsPerSample = c.bits_per_sample;
    r.path = vintrel::CodePath(c.path);
    r.threads = c.threads;
    r.reducedAlpha = c.reduced_alpha != 0;
    return r;
}

void toC(const vintrel::OutputGeometry& g, vintrel_geometry& c) {
    c.width = g.width;
    c.height = g.height;
    c.samples_per_pixel = g.samplesPerPixel;
    c.bytes_per_sample = g.bytesPerSample;
    c.min_row_bytes = g.minRowBytes;
    c.min_buffer_bytes = g.minBufferBytes;
}

}  // namespace

extern "C" {

int vintrel_probe(const void* bits, size_t size, vintrel_frame_info* info) {
    if (info == nullptr) return VINTREL_INVALID_ARGUMENT;
    vintrel::FrameInfo f;
    const vintrel::Status status =
        vintrel::ProbeFrame(static_cast<const unsigned char*>(bits), size, f);
    if (status == vintrel::Status::Ok || status == vintrel::Status::Truncated) toC(f, *info);
    return int(status);
}

int vintrel_output_size(const vintrel_frame_info* info, const vintrel_request* request,
                        vintrel_geometry* geometry) {
    if (info == nullptr || request == nullptr || geometry == nullptr)
        return VINTREL_INVALID_ARGUMENT;
    vintrel::OutputGeometry g;
    const vintrel::Status status = vintrel::GetOutputGeometry(fromC(*info), fromC(*request), g);
    toC(g, *geometry);
    return int(status);
}

int vintrel_decode(const void* bits, size_t size, const vintrel_request* request, void* buffer,
                   size_t buffer_bytes, int32_t row_bytes, vintrel_result* result) {
    vintrel::DecodeResult r;
    try {
        if (request == nullptr)
            r.status = vintrel::Status::InvalidArgument;
        else
            r = vintrel::DecodeFrame(static_cast<const unsigned char*>(bits), size, fromC(*request),
                                     buffer, buffer_bytes, row_bytes);
    } catch (const std::bad_alloc&) {
        r = vintrel::DecodeResult();
        r.status = vintrel::Status::OutOfMemory;
    } catch (...) {
        r = vintrel::DecodeResult();
        r.status = vintrel::Status::InternalError;
    }
    if (result) {
        result->status = int(r.status);
        result->slices_total = r.slicesTotal;
        result->slices_failed = r.slicesFailed;
        result->path = uint32_t(r.path);
        toC(r.geometry, result->geometry);
    }
    return int(r.status);
}

int vintrel_status_is_error(int status) {
    return status != VINTREL_OK && status != VINTREL_PARTIAL;
}

const char* vintrel_status_text(int status) { return vintrel::StatusText(vintrel::Status(status)); }

const char* vintrel_version(void) { return vintrel::Version(); }

}  // extern "C"

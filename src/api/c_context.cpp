// SPDX-License-Identifier: BSD-2-Clause
// The C interface's decoder contexts: settings, output descriptions and
// results as versioned structs, over the decode the C++ host interface runs.
#include <cstring>
#include <new>

#include "api/host_internal.h"
#include "vintrel/vintrel_c.h"

// Defined with the rest of the C interface.
vintrel::FrameInfo vintrelFrameInfoFromC(const vintrel_frame_info& c);

struct vintrel_decoder {
    explicit vintrel_decoder(const vintrel_settings& s) : context(s.threads), settings(s) {}
    vintrel::DecodeContext context;
    vintrel_settings settings;
};

namespace {

// The size of the first version of each struct: a caller's struct may be no
// smaller.
constexpr size_t kSettingsV1 = sizeof(vintrel_settings);
constexpr size_t kOutputV1 = sizeof(vintrel_output);
constexpr size_t kResultV1 = sizeof(vintrel_frame_result);

// Copies a caller's struct of struct_size bytes into a whole one of this
// version, the fields it does not have zero; false when it is too small.
template <class T>
bool readVersioned(const T* in, size_t minimum, T& out) {
    if (in == nullptr || in->struct_size < minimum) return false;
    std::memset(&out, 0, sizeof out);
    std::memcpy(&out, in, in->struct_size < sizeof out ? in->struct_size : sizeof out);
    return true;
}

// Writes the fields of `value` that a caller's struct of struct_size bytes
// holds (struct_size itself kept).
template <class T>
void writeVersioned(T* out, const T& value) {
    const uint32_t size = out->struct_size;
    std::memcpy(out, &value, size < sizeof value ? size : sizeof value);
    out->struct_size = size;
}

bool validOutput(const vintrel_output& o) {
    vintrel::FormatTraits traits;
    const bool knownFormat =
        o.format == VINTREL_FORMAT_PACKED || vintrel::FormatTraitsOf(o.format, traits);
    return knownFormat && (o.flags & ~vintrel::kKnownOutputFlags) == 0;
}

vintrel::OutputRequest requestOf(const vintrel_output& o, const vintrel_settings& s) {
    vintrel::OutputRequest r;
    r.downscaleLog2 = o.size;
    r.coding = ColorCoding(o.coding);
    r.bitsPerSample = o.bits_per_sample;
    r.path = vintrel::CodePath(s.path);
    r.threads = s.threads;
    r.reducedAlpha = (o.flags & vintrel::kReducedAlpha) != 0;
    return r;
}

}  // namespace

extern "C" {

void vintrel_default_settings(vintrel_settings* settings) {
    if (settings == nullptr) return;
    std::memset(settings, 0, sizeof *settings);
    settings->struct_size = sizeof *settings;
}

int vintrel_open(vintrel_decoder** decoder, const vintrel_settings* settings) {
    if (decoder == nullptr) return VINTREL_INVALID_ARGUMENT;
    *decoder = nullptr;
    vintrel_settings s;
    if (!readVersioned(settings, kSettingsV1, s) || s.path > VINTREL_PATH_AVX2 || s.flags != 0)
        return VINTREL_INVALID_ARGUMENT;
    s.struct_size = sizeof s;
    try {
        *decoder = new vintrel_decoder(s);
    } catch (const std::bad_alloc&) {
        return VINTREL_OUT_OF_MEMORY;
    } catch (...) {
        return VINTREL_INTERNAL_ERROR;
    }
    return VINTREL_OK;
}

void vintrel_close(vintrel_decoder** decoder) {
    if (decoder == nullptr) return;
    delete *decoder;
    *decoder = nullptr;
}

void vintrel_default_output(vintrel_output* output) {
    if (output == nullptr) return;
    std::memset(output, 0, sizeof *output);
    output->struct_size = sizeof *output;
    output->format = VINTREL_FORMAT_PACKED;
    output->size = VINTREL_SIZE_FULL;
    output->coding = VINTREL_CODING_YCBCR;
    output->bits_per_sample = 16;
}

int vintrel_output_layout(const vintrel_frame_info* info, vintrel_output* output) {
    vintrel_output o;
    if (info == nullptr || !readVersioned(output, kOutputV1, o) || !validOutput(o))
        return VINTREL_INVALID_ARGUMENT;
    vintrel_settings s;
    vintrel_default_settings(&s);
    if (o.format != VINTREL_FORMAT_PACKED) {
        vintrel::FormatShape shape;
        const vintrel::Status status = vintrel::checkFormatOutput(
            vintrelFrameInfoFromC(*info), requestOf(o, s), o.format, o.flags, shape);
        o.width = shape.width;
        o.height = shape.height;
        o.plane_count = shape.planeCount;
        for (uint32_t i = 0; i < 4; ++i) {
            o.planes[i].pitch = int32_t(shape.planes[i].rowBytes);
            o.planes[i].bytes = uint64_t(shape.planes[i].rows) * shape.planes[i].rowBytes;
        }
        writeVersioned(output, o);
        return int(status);
    }
    vintrel::OutputGeometry g;
    const vintrel::Status status =
        vintrel::checkOutput(vintrelFrameInfoFromC(*info), requestOf(o, s), o.flags, g);
    if (status == vintrel::Status::InvalidArgument) return int(status);
    o.width = g.width;
    o.height = g.height;
    o.plane_count = 1;
    o.planes[0].pitch = int32_t(g.minRowBytes);
    o.planes[0].bytes = g.minBufferBytes;
    writeVersioned(output, o);
    return int(status);
}

int vintrel_decode_frame(vintrel_decoder* decoder, const void* bits, size_t size,
                         const vintrel_output* output, vintrel_frame_result* result) {
    vintrel::DecodeResult r;
    vintrel_output o;
    if (decoder == nullptr || !readVersioned(output, kOutputV1, o) || !validOutput(o) ||
        (result != nullptr && result->struct_size < kResultV1)) {
        r.status = vintrel::Status::InvalidArgument;
    } else {
        try {
            if (o.format != VINTREL_FORMAT_PACKED) {
                vintrel::OutputPlane planes[4];
                for (uint32_t i = 0; i < 4; ++i) {
                    planes[i].data = o.planes[i].data;
                    planes[i].pitch = o.planes[i].pitch;
                    planes[i].bytes = o.planes[i].bytes;
                }
                r = vintrel::decodeFormatInto(
                    decoder->context, static_cast<const unsigned char*>(bits), size,
                    requestOf(o, decoder->settings), o.format, o.flags, planes);
            } else {
                const vintrel_plane& p = o.planes[0];
                r = vintrel::decodeInto(decoder->context, static_cast<const unsigned char*>(bits),
                                        size, requestOf(o, decoder->settings), o.flags, p.data,
                                        p.bytes > SIZE_MAX ? SIZE_MAX : size_t(p.bytes), p.pitch);
            }
        } catch (const std::bad_alloc&) {
            r = vintrel::DecodeResult();
            r.status = vintrel::Status::OutOfMemory;
        } catch (...) {
            r = vintrel::DecodeResult();
            r.status = vintrel::Status::InternalError;
        }
    }
    if (result != nullptr && result->struct_size >= kResultV1) {
        vintrel_frame_result f;
        std::memset(&f, 0, sizeof f);
        f.status = int32_t(r.status);
        f.slices_total = r.slicesTotal;
        f.slices_failed = r.slicesFailed;
        f.path = uint32_t(r.path);
        writeVersioned(result, f);
    }
    return int(r.status);
}

}  // extern "C"

// SPDX-License-Identifier: BSD-2-Clause
// Vintrel decoder contexts from C++: a thin, header-only owner of the C
// interface's vintrel_decoder. Everything crosses the library's boundary as
// the C interface's versioned structs, so this header adds no C++ symbol to
// the library and a host built against it keeps working with later versions.
//
//     vintrel::Decoder decoder(vintrel::Decoder::Settings().Threads(4));
//     vintrel_frame_info info;
//     vintrel_probe(bits, size, &info);
//     vintrel::Output out;                   // full size, packed Y'CbCr, 16 bits
//     out.Layout(info);                      // plane sizes for this frame
//     std::vector<uint8_t> pixels(out.planes[0].bytes);
//     out.planes[0].data = pixels.data();
//     vintrel_frame_result result = decoder.Decode(bits, size, out);
//
// One Decoder is used by one thread at a time; many may decode at once.
#ifndef VINTREL_DECODER_HPP
#define VINTREL_DECODER_HPP

#include <new>
#include <utility>

#include "vintrel/vintrel_c.h"

namespace vintrel {

// vintrel_output with its defaults.
struct Output : vintrel_output {
    Output() { vintrel_default_output(this); }
    // Fills width, height and each plane's smallest pitch and bytes for the
    // frame; returns the status of vintrel_output_layout.
    int Layout(const vintrel_frame_info& info) { return vintrel_output_layout(&info, this); }
};

class Decoder {
public:
    // vintrel_settings with its defaults and chainable setters.
    struct Settings : vintrel_settings {
        Settings() { vintrel_default_settings(this); }
        Settings& Threads(uint32_t n) {
            threads = n;
            return *this;
        }
        Settings& Path(uint32_t p) {
            path = p;
            return *this;
        }
    };

    // Throws std::bad_alloc when the context cannot be made (the only status
    // of vintrel_open for valid settings besides VINTREL_OK); invalid settings
    // leave the Decoder closed (Status() tells why).
    explicit Decoder(const vintrel_settings& settings = Settings()) {
        status_ = vintrel_open(&decoder_, &settings);
        if (status_ == VINTREL_OUT_OF_MEMORY) throw std::bad_alloc();
    }
    ~Decoder() { vintrel_close(&decoder_); }
    Decoder(Decoder&& other) noexcept
        : decoder_(std::exchange(other.decoder_, nullptr)), status_(other.status_) {}
    Decoder& operator=(Decoder&& other) noexcept {
        if (this != &other) {
            vintrel_close(&decoder_);
            decoder_ = std::exchange(other.decoder_, nullptr);
            status_ = other.status_;
        }
        return *this;
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool IsOpen() const { return decoder_ != nullptr; }
    // The status vintrel_open gave.
    int Status() const { return status_; }

    // Decodes the frame at bits[0, size) into the output's planes.
    vintrel_frame_result Decode(const void* bits, size_t size, const vintrel_output& output) {
        vintrel_frame_result result{};
        result.struct_size = sizeof result;
        vintrel_decode_frame(decoder_, bits, size, &output, &result);
        return result;
    }

    vintrel_decoder* Handle() const { return decoder_; }

private:
    vintrel_decoder* decoder_ = nullptr;
    int status_ = VINTREL_INVALID_ARGUMENT;
};

}  // namespace vintrel

#endif

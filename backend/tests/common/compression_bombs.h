// Response bodies that inflate far beyond their size on the wire, for tests and
// benchmarks of the bounds on what a server can make the program hold: a gzip or
// brotli stream of zero bytes made of one compressed unit repeated, so that a body
// of many gigabytes decoded costs kilobytes to build and to send.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace test_support {

// A stream that decodes to zero bytes: `head` (decoding to `head_bytes`), then `unit`
// any number of times (each decoding to `unit_bytes`), then the end. Sending `head`
// and then `unit` without end gives an endless body.
struct ZeroStream {
    std::string head;
    std::string unit;
    std::string tail_without_trailer;
    std::uint64_t head_bytes = 0;
    std::uint64_t unit_bytes = 0;
    std::string coding;  // the Content-Encoding label

    // The whole stream, decoding to at least `decoded` bytes (whole units).
    std::string bomb(std::uint64_t decoded) const {
        const std::uint64_t rest = decoded > head_bytes ? decoded - head_bytes : 0;
        const std::uint64_t units = (rest + unit_bytes - 1) / unit_bytes;
        std::string out = head;
        out.reserve(head.size() + unit.size() * units + 16);
        for (std::uint64_t i = 0; i < units; ++i) out += unit;
        return out + tail_without_trailer + trailer(head_bytes + units * unit_bytes);
    }

private:
    // gzip ends with the CRC-32 and the length of what it decoded; brotli needs nothing.
    std::string trailer(std::uint64_t decoded) const {
        if (coding != "gzip") return {};
        std::string zeros(static_cast<std::size_t>(unit_bytes), '\0');
        const uLong unit_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
        uLong crc = 0;  // head_bytes is 0 or whole units
        for (std::uint64_t done = 0; done < decoded; done += unit_bytes)
            crc = crc32_combine(crc, unit_crc, static_cast<z_off_t>(unit_bytes));
        std::string out;
        for (std::uint32_t v : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(decoded)})
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    }
};

// Raw deflate in a gzip wrapper; after a full flush the compressor starts afresh, so
// every flushed MiB of zeros compresses to the same bytes (about 1 KiB).
inline ZeroStream gzip_zeros() {
    constexpr std::size_t kUnit = std::size_t(1) << 20;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string zeros(kUnit, '\0');
    const auto run = [&](int flush, std::size_t input) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(input);
        do {
            char buffer[1 << 14];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    ZeroStream s;
    s.coding = "gzip";
    s.unit_bytes = kUnit;
    const std::string first = run(Z_FULL_FLUSH, kUnit);
    s.unit = run(Z_FULL_FLUSH, kUnit);
    if (first != s.unit || run(Z_FULL_FLUSH, kUnit) != s.unit) throw std::runtime_error("gzip units differ");
    s.tail_without_trailer = run(Z_FINISH, 0);
    deflateEnd(&z);
    s.head = std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10);
    return s;
}

// Brotli with a 16 MiB window: once the window is all zeros, each flushed 16 MiB of
// zeros compresses to the same few bytes.
inline ZeroStream brotli_zeros() {
    constexpr std::size_t kUnit = std::size_t(16) << 20;
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) throw std::runtime_error("BrotliEncoderCreateInstance");
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 5);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
    std::string zeros(kUnit, '\0');
    const auto run = [&](BrotliEncoderOperation op, std::size_t input) {
        std::string out;
        const auto* next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
        std::size_t avail_in = input;
        do {
            std::uint8_t buffer[1 << 14];
            std::uint8_t* next_out = buffer;
            std::size_t avail_out = sizeof buffer;
            BrotliEncoderCompressStream(state, op, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
        } while (avail_in > 0 || BrotliEncoderHasMoreOutput(state));
        return out;
    };
    ZeroStream s;
    s.coding = "br";
    s.unit_bytes = kUnit;
    s.head = run(BROTLI_OPERATION_FLUSH, kUnit);
    s.head_bytes = kUnit;
    s.unit = run(BROTLI_OPERATION_FLUSH, kUnit);
    if (run(BROTLI_OPERATION_FLUSH, kUnit) != s.unit) throw std::runtime_error("brotli units differ");
    s.tail_without_trailer = run(BROTLI_OPERATION_FINISH, 0);
    BrotliEncoderDestroyInstance(state);
    return s;
}

}  // namespace test_support

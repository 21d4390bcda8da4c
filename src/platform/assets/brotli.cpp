/*
 * Unpacks a complete in-memory Brotli stream through a fixed buffer, collecting the output in a
 * growing string.
 */
#include "platform/assets/brotli.h"

#include <array>
#include <brotli/decode.h>
#include <memory>

namespace qm {

Result<std::string> brotli_decompress(std::string_view compressed)
{
    // The deleter frees the decoder on every way out, the error returns included.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return error("Unable to create a Brotli decoder");

    std::string plain;
    auto const* next_in = reinterpret_cast<std::uint8_t const*>(compressed.data());
    std::size_t available_in = compressed.size();
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        auto* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        auto state
            = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the state is examined, because the call that reports success can also
        // have produced output. The filled part is the buffer size less what is still available.
        plain.append(reinterpret_cast<char const*>(buffer.data()), buffer.size() - available_out);
        switch (state) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return plain;
        // The decoder has advanced next_in and available_in itself, so the next round resumes
        // there with an emptied buffer.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The whole input was offered at once, so a wish for more means that the stream ends
            // early.
            return error("Brotli stream is truncated");
        case BROTLI_DECODER_RESULT_ERROR:
            return error(std::string("Brotli stream is damaged: ")
                + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

}

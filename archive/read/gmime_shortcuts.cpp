/*
 * Parses a message held in memory without walking through a long single-part body, and gives a
 * part's bytes in place. ParseLedByHeader parses the start of the message alone, then swaps the
 * part's content for a stream that runs to the end; when a check fails, it parses everything.
 * BytesInMessage can view such content uncopied, as the streams share one byte array.
 */
#include "archive/read/gmime_shortcuts.h"

#include <algorithm>

namespace mailfolio::archive {

namespace {

TRef<GMimeMessage> Parse(GMimeStream* stream, GMimeParserOptions* options) {
    TRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    return TRef<GMimeMessage>(g_mime_parser_construct_message(parser.get(), options));
}

constexpr std::size_t HeaderStretch = 8 * 1024;

}  // namespace

void InitialiseMime() {
    static const bool ready = [] {
        g_mime_init();
        return true;
    }();
    (void)ready;
}

std::optional<std::string_view> BytesInMessage(GMimeStream* stream, GByteArray* message) {
    if (!stream || !GMIME_IS_STREAM_MEM(stream) ||
        g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream)) != message)
        return std::nullopt;
    // A negative bound_end means no bound: bounds 100 and -1 over 500 bytes give the last 400. The
    // view holds only while the array is neither freed nor resized.
    gint64 end = stream->bound_end < 0 ? message->len : stream->bound_end;
    gint64 start = std::clamp<gint64>(stream->bound_start, 0, end);
    end = std::min<gint64>(end, message->len);
    return std::string_view(reinterpret_cast<const char*>(message->data) + start,
                            static_cast<std::size_t>(end - start));
}

TRef<GMimeMessage> ParseLedByHeader(GMimeStream* stream, std::string_view bytes,
                                    std::size_t headerEnd, GMimeParserOptions* options) {
    // The stretch ends after the first line that follows the header block's
    // empty line, else after HeaderStretch bytes.
    std::size_t cut = headerEnd != std::string_view::npos ? bytes.find('\n', headerEnd + 4)
                      : bytes.size() > HeaderStretch      ? bytes.rfind('\n', HeaderStretch)
                                                          : 0;
    if (cut != std::string_view::npos && cut + 1 >= bytes.size()) cut = 0;
    if (cut != 0 && cut != std::string_view::npos) {
        auto stretchEnd = static_cast<gint64>(cut + 1);
        TRef<GMimeStream> head(g_mime_stream_substream(stream, 0, stretchEnd));
        TRef<GMimeMessage> message = Parse(head.get(), options);
        GMimeObject* top = message ? g_mime_message_get_mime_part(message.get()) : nullptr;
        GMimeDataWrapper* content =
            top && GMIME_IS_PART(top) ? g_mime_part_get_content(GMIME_PART(top)) : nullptr;
        GMimeStream* parsed = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        // A multipart has no content here and fails this test, as does content that stops short of
        // the stretch's end.
        if (parsed && parsed->bound_start < stretchEnd && parsed->bound_end == stretchEnd) {
            GMimePart* part = GMIME_PART(top);
            TRef<GMimeStream> body(g_mime_stream_substream(stream, parsed->bound_start,
                                                           static_cast<gint64>(bytes.size())));
            // The new wrapper must carry the part's transfer encoding, or base64 content would be
            // read undecoded.
            TRef<GMimeDataWrapper> whole(g_mime_data_wrapper_new_with_stream(
                body.get(), g_mime_part_get_content_encoding(part)));
            g_mime_part_set_content(part, whole.get());
            return message;
        }
    }
    // The parser reads from the stream's current position, so it has to be back at the start.
    g_mime_stream_reset(stream);
    return Parse(stream, options);
}

}  // namespace mailfolio::archive

#include "mime_message.h"

#include <glib.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <memory>

#include "charset.h"
#include "html_text.h"

namespace mailfolio::archive {

namespace {

// Owns one reference to a GObject.
template <class T>
struct TUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using TOwned = std::unique_ptr<T, TUnref<T>>;

struct TFree {
    void operator()(void* memory) const { g_free(memory); }
};
using TGString = std::unique_ptr<char, TFree>;

std::string Text(const char* text) { return text ? text : ""; }
std::string Take(char* text) { return Text(TGString(text).get()); }

void InitialiseOnce() {
    static const bool ready = [] {
        g_mime_init();
        return true;
    }();
    (void)ready;
}

std::string MimeType(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type ? Take(g_mime_content_type_get_mime_type(type)) : "application/octet-stream";
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* content = g_mime_object_get_content_type(object);
    return content && g_mime_content_type_is_type(content, type, subtype);
}

// The decoded bytes of a leaf part.
std::string Content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    TOwned<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// CR LF and a lone CR become LF, in place; the text ends with a line end.
std::string NormaliseLineEnds(std::string text) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        if (text[from] == '\r') {
            text[to++] = '\n';
            if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
        } else {
            text[to++] = text[from];
        }
    }
    text.resize(to);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

bool IsAttachment(GMimeObject* object) {
    return GMIME_IS_PART(object) && g_mime_part_is_attachment(GMIME_PART(object));
}

bool IsInlineText(GMimeObject* object) {
    return GMIME_IS_PART(object) && !IsAttachment(object) &&
           !g_mime_part_get_filename(GMIME_PART(object)) &&
           (IsType(object, "text", "plain") || IsType(object, "text", "html"));
}

class TReader {
  public:
    explicit TReader(const std::string& userCharset) : UserCharset(userCharset) {}

    TMessageView Read(GMimeMessage* message) {
        TMessageView view;
        AddAddresses(view, "From", g_mime_message_get_from(message));
        AddAddresses(view, "To", g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO));
        AddAddresses(view, "Cc", g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC));
        const char* rawDate = g_mime_object_get_header(GMIME_OBJECT(message), "Date");
        if (rawDate) view.Headers.emplace_back("Date", ToUtf8(rawDate, "UTF-8"));
        view.Subject = ToUtf8(Text(g_mime_message_get_subject(message)), "UTF-8");
        view.Headers.emplace_back("Subject", view.Subject);
        view.Sender = SenderOf(g_mime_message_get_from(message));
        if (GDateTime* date = g_mime_message_get_date(message)) {
            view.Date = TMessageDate{Take(g_date_time_format(date, "%Y-%m-%d %H:%M")),
                                     g_date_time_to_unix(date)};
        }
        GMimeObject* top = g_mime_message_get_mime_part(message);
        Body = FindBody(top);
        if (Body) view.Body = BodyText(Body);
        Collect(top, view);
        return view;
    }

    static std::string SenderOf(InternetAddressList* list) {
        if (!list || internet_address_list_length(list) == 0) return {};
        InternetAddress* first = internet_address_list_get_address(list, 0);
        std::string name = Text(internet_address_get_name(first));
        if (name.empty() && INTERNET_ADDRESS_IS_MAILBOX(first))
            name = Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
        return ToUtf8(name, "UTF-8");
    }

  private:
    void AddAddresses(TMessageView& view, const char* label, InternetAddressList* list) {
        if (!list || internet_address_list_length(list) == 0) return;
        view.Headers.emplace_back(
            label, ToUtf8(Take(internet_address_list_to_string(list, nullptr, FALSE)), "UTF-8"));
    }

    // The part shown as the body: the first inline text part, taking the plain
    // alternative of a multipart/alternative over the HTML one.
    GMimeObject* FindBody(GMimeObject* object) {
        if (!object || IsAttachment(object)) return nullptr;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            int count = g_mime_multipart_get_count(multipart);
            if (IsType(object, "multipart", "alternative")) {
                GMimeObject* html = nullptr;
                for (int i = 0; i < count; ++i) {
                    GMimeObject* child = g_mime_multipart_get_part(multipart, i);
                    GMimeObject* found = FindBody(child);
                    if (found && IsType(found, "text", "plain")) {
                        Alternatives = multipart;
                        return found;
                    }
                    if (found && !html) html = found;
                }
                if (html) Alternatives = multipart;
                return html;
            }
            for (int i = 0; i < count; ++i) {
                if (GMimeObject* found = FindBody(g_mime_multipart_get_part(multipart, i)))
                    return found;
            }
            return nullptr;
        }
        if (GMIME_IS_PART(object) &&
            (IsType(object, "text", "plain") || IsType(object, "text", "html")))
            return object;
        return nullptr;
    }

    std::string Decoded(GMimeObject* object) {
        std::string bytes = Content(GMIME_PART(object));
        const char* declared = g_mime_object_get_content_type_parameter(object, "charset");
        std::string charset =
            declared && *declared ? std::string(declared) : UndeclaredCharset(bytes, UserCharset);
        if (const char* name = g_mime_charset_iconv_name(charset.c_str())) charset = name;
        return IntoUtf8(std::move(bytes), charset);
    }

    std::string BodyText(GMimeObject* part) {
        std::string text = Decoded(part);
        if (IsType(part, "text", "html")) text = HtmlToText(text);
        return NormaliseLineEnds(std::move(text));
    }

    // Every part but the body and its other alternatives becomes an attachment;
    // attached messages are read as nested messages.
    void Collect(GMimeObject* object, TMessageView& view) {
        if (!object || object == Body) return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            if (multipart == Alternatives) return;
            int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) Collect(g_mime_multipart_get_part(multipart, i), view);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
                TReader nested(UserCharset);
                view.Nested.push_back(nested.Read(inner));
            }
        } else if (IsInlineText(object)) {
            // Text that the mail shows in line, after the body: part of the body.
            view.Body += '\n';
            view.Body += BodyText(object);
        } else if (GMIME_IS_PART(object)) {
            GMimePart* part = GMIME_PART(object);
            view.Attachments.push_back({ToUtf8(Text(g_mime_part_get_filename(part)), "UTF-8"),
                                        MimeType(object), Content(part)});
        }
    }

    const std::string& UserCharset;
    GMimeObject* Body = nullptr;
    GMimeMultipart* Alternatives = nullptr;
};

}  // namespace

std::string SenderOf(const std::string& addresses) {
    InitialiseOnce();
    TOwned<InternetAddressList> list(internet_address_list_parse(nullptr, addresses.c_str()));
    std::string sender = list ? TReader::SenderOf(list.get()) : std::string();
    return sender.empty() ? addresses : sender;
}

std::optional<TMessageDate> ParseMailDate(const std::string& text) {
    InitialiseOnce();
    GDateTime* date = g_mime_utils_header_decode_date(text.c_str());
    if (!date) return std::nullopt;
    TMessageDate parsed{Take(g_date_time_format(date, "%Y-%m-%d %H:%M")),
                        g_date_time_to_unix(date)};
    g_date_time_unref(date);
    return parsed;
}

TMessageView ReadMimeMessage(std::string_view bytes, const std::string& userCharset) {
    InitialiseOnce();
    // Raw 8-bit headers are read as the charset of the text that declares none,
    // judged from the header block.
    std::size_t headerEnd = bytes.find("\r\n\r\n");
    std::string fallback = UndeclaredCharset(
        bytes.substr(0, std::min<std::size_t>(headerEnd, 64 * 1024)), userCharset);
    std::array<const char*, 3> charsets{"UTF-8", fallback.c_str(), nullptr};
    std::unique_ptr<GMimeParserOptions, decltype(&g_mime_parser_options_free)> options(
        g_mime_parser_options_new(), g_mime_parser_options_free);
    g_mime_parser_options_set_fallback_charsets(options.get(), charsets.data());

    TOwned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    TOwned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    TOwned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message) {
        TMessageView view;
        view.Body = NormaliseLineEnds(ToUtf8(bytes, fallback));
        return view;
    }
    TReader reader(userCharset);
    return reader.Read(message.get());
}

}  // namespace mailfolio::archive

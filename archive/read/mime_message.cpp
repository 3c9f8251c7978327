#include "archive/read/mime_message.h"

#include <glib.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "archive/read/base64.h"
#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "archive/read/gmime_shortcuts.h"
#include "archive/read/header_text.h"
#include "archive/read/html_text.h"
#include "archive/read/mail_date.h"
#include "archive/read/message_bounds.h"
#include "archive/read/message_keys.h"
#include "archive/read/owned.h"

namespace mailfolio::archive {

namespace {

// The labels of an X-Gmail-Labels field ("Inbox,\"Work, Projects\",Sent"),
// in their order, each as it is named.
std::vector<std::string> LabelsOf(std::string_view field) {
    std::vector<std::string> labels;
    std::string label;
    bool quoted = false;
    auto end = [&] {
        std::size_t first = label.find_first_not_of(' ');
        std::size_t last = label.find_last_not_of(' ');
        if (first != std::string::npos) labels.push_back(label.substr(first, last - first + 1));
        label.clear();
    };
    for (char c : field) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            end();
        } else {
            label += c;
        }
    }
    end();
    return labels;
}

std::string Text(const char* text) { return text ? text : ""; }

// How much of an undeclared body the charset detector is shown: plenty to
// judge by, without a pass over a huge body.
constexpr std::size_t DetectionBytes = 256 * 1024;
std::string Take(char* text) { return Text(TOwned<char, g_free>(text).get()); }

std::string MimeType(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    std::string name = type ? Take(g_mime_content_type_get_mime_type(type))
                            : std::string("application/octet-stream");
    if (IsAscii(name)) return name;
    // 8-bit bytes in a type: the library reads them in the system's own
    // charset; the raw value's bytes are shown as they are, made valid.
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header =
        headers ? g_mime_header_list_get_header(headers, "Content-Type") : nullptr;
    std::string raw = header ? Text(g_mime_header_get_raw_value(header)) : std::string();
    std::size_t end = raw.find(';');
    std::string_view token = std::string_view(raw).substr(0, end);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front())))
        token.remove_prefix(1);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.remove_suffix(1);
    return RepairUtf8(token);
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* content = g_mime_object_get_content_type(object);
    return content && g_mime_content_type_is_type(content, type, subtype);
}

// Whether a transfer encoding changes a part's bytes (else they stand as they are).
bool Decodes(GMimeContentEncoding encoding) {
    return encoding == GMIME_CONTENT_ENCODING_BASE64 ||
           encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
           encoding == GMIME_CONTENT_ENCODING_UUENCODE;
}

// The decoded bytes of a leaf part, read straight from the message's buffer
// through the transfer decoder.
std::string Content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GMimeStream* raw = g_mime_data_wrapper_get_stream(wrapper);
    if (!raw) return {};
    g_mime_stream_reset(raw);
    GMimeStream* from = raw;
    TRef<GMimeStream> filtered;
    GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    if (Decodes(encoding)) {
        filtered.reset(g_mime_stream_filter_new(raw));
        TRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
        from = filtered.get();
    }
    // Read through a fixed buffer and appended: the string grows geometrically,
    // so a part costs a copy of its bytes, whatever the decoder's read sizes.
    std::string bytes;
    gint64 length = g_mime_stream_length(raw);
    if (length > 0) bytes.reserve(static_cast<std::size_t>(length));
    char chunk[64 * 1024];
    for (;;) {
        ssize_t got = g_mime_stream_read(from, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The text ends with a line end (of any of the three kinds).
void EndLine(std::string& text) {
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
}

bool IsAttachment(GMimeObject* object) {
    return GMIME_IS_PART(object) && g_mime_part_is_attachment(GMIME_PART(object));
}

// A delivery report's parts that say what happened to a message: text to
// read, not files to open.
bool IsReportText(GMimeObject* object) {
    return IsType(object, "message", "delivery-status") ||
           IsType(object, "message", "disposition-notification") ||
           IsType(object, "text", "rfc822-headers");
}

bool IsInlineText(GMimeObject* object) {
    return GMIME_IS_PART(object) && !IsAttachment(object) &&
           !g_mime_part_get_filename(GMIME_PART(object)) &&
           (IsType(object, "text", "plain") || IsType(object, "text", "html") ||
            IsReportText(object));
}

class TReader {
  public:
    TReader(GByteArray* message, const TReadOptions& options)
        : Message(message), Options(options) {}

    TMessageView Read(GMimeMessage* message) const {
        GMimeObject* top = g_mime_message_get_mime_part(message);
        TBodyChoice choice = FindBody(top, Options.PreferPlain);
        std::string storage;
        std::string_view body;
        std::string bodyCharset;
        if (choice.Part) {
            body = ContentOf(GMIME_PART(choice.Part), storage);
            bodyCharset = DeclaredCharset(choice.Part, body);
        }
        std::string from = RawHeader(message, "From"), to = RawHeader(message, "To"),
                    cc = RawHeader(message, "Cc"), date = RawHeader(message, "Date"),
                    subject = RawHeader(message, "Subject");
        // The message's text in no declared charset is judged at once, headers
        // and body together: a short piece alone misleads the detector.
        std::string undeclared;
        for (const std::string* value : {&from, &to, &cc, &subject}) {
            if (HasEightBit(*value)) undeclared += *value + "\n";
        }
        if (choice.Part && bodyCharset.empty()) undeclared += body.substr(0, DetectionBytes);
        const std::string charset = UndeclaredCharset(undeclared, Options.Charset);
        // Raw 8-bit headers of a message whose text declares its charset are
        // read in that charset when their bytes fit it, as mail clients do.
        std::string headerCharset = charset;
        if (Options.Charset.empty() && !bodyCharset.empty()) {
            std::string raw;
            for (const std::string* value : {&from, &to, &cc, &subject}) {
                if (HasEightBit(*value)) raw += *value;
            }
            if (!raw.empty() && FitsCharset(raw, bodyCharset)) headerCharset = bodyCharset;
        }

        TMessageView view;
        view.Sender =
            AddAddresses(view, "From", from, g_mime_message_get_from(message), headerCharset);
        AddAddresses(view, "To", to, g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO),
                     headerCharset);
        AddAddresses(view, "Cc", cc, g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC),
                     headerCharset);
        if (!date.empty()) {
            std::string shown = DecodeHeaderText(date, headerCharset);
            view.Headers.emplace_back("Date", shown);
            view.Date = ParseMailDate(shown);
        }
        view.Subject = DecodeHeaderText(subject, headerCharset);
        view.Headers.emplace_back("Subject", view.Subject);
        // A Takeout's labels, shown and searched as a field of their own.
        // The page shows them between commas with a blank after them.
        view.Labels =
            LabelsOf(DecodeHeaderText(RawHeader(message, "X-Gmail-Labels"), headerCharset));
        std::string labels;
        for (const std::string& label : view.Labels) labels += (labels.empty() ? "" : ", ") + label;
        if (!labels.empty()) view.Headers.emplace_back("Labels", labels);
        view.ThreadId = TakeoutThreadId(RawHeader(message, "X-GM-THRID"));
        view.MessageId = RepairUtf8(Text(g_mime_message_get_message_id(message)));
        // What it replies to: its References, else its In-Reply-To.
        if (std::string raw = RawHeader(message, "References"); !raw.empty()) {
            TOwned<GMimeReferences, g_mime_references_free> references(
                g_mime_references_parse(nullptr, raw.c_str()));
            int count = references ? g_mime_references_length(references.get()) : 0;
            for (int i = 0; i < count; ++i)
                view.References.push_back(
                    RepairUtf8(Text(g_mime_references_get_message_id(references.get(), i))));
        }
        // In-Reply-To, often a phrase around the id, names one message.
        if (view.References.empty()) {
            std::string parent = InReplyToId(RawHeader(message, "In-Reply-To"));
            if (!parent.empty()) view.References.push_back(std::move(parent));
        }
        if (choice.Part) {
            const std::string& own = bodyCharset.empty() ? charset : bodyCharset;
            std::string text =
                storage.empty() ? ToUtf8(body, own) : IntoUtf8(std::move(storage), own);
            if (IsType(choice.Part, "text", "html"))
                view.Html = std::move(text);
            else
                view.Body = BodyText(choice.Part, std::move(text));
        }
        Collect(top, view, choice, charset);
        // The page, the index's excerpt and the search each want the text of
        // an HTML body: it is parsed for it once, here, on the thread that
        // reads the message.
        if (!view.Html.empty()) view.HtmlText = HtmlToText(view.Html);
        return view;
    }

    // The address of the first mailbox of list, as the mail gives it; empty
    // when the list starts with none.
    static std::string AddressOf(InternetAddressList* list) {
        if (!list || internet_address_list_length(list) == 0) return {};
        InternetAddress* first = internet_address_list_get_address(list, 0);
        if (!INTERNET_ADDRESS_IS_MAILBOX(first)) return {};
        return RepairUtf8(Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first))));
    }

    static std::string SenderOf(InternetAddressList* list) {
        if (!list || internet_address_list_length(list) == 0) return {};
        InternetAddress* first = internet_address_list_get_address(list, 0);
        std::string name = Text(internet_address_get_name(first));
        if (name.empty() && INTERNET_ADDRESS_IS_MAILBOX(first))
            name = MailboxText(INTERNET_ADDRESS_MAILBOX(first));
        return RepairUtf8(name);
    }

    // A mailbox's address as shown; a name with no address, which the parser
    // takes for one, with its encoded words decoded.
    static std::string MailboxText(InternetAddressMailbox* mailbox) {
        std::string address = Text(internet_address_mailbox_get_addr(mailbox));
        if (address.find('@') == std::string::npos && address.find("=?") != std::string::npos)
            return DecodeHeaderText(address, "UTF-8");
        return address;
    }

  private:
    // A part's file name as its sender wrote it: Content-Disposition's
    // filename, else Content-Type's name, read by the archive's own rules
    // (the mail library's reading goes through the system's converter);
    // the library's own when neither is found in the raw headers.
    static std::string AttachmentName(GMimeObject* object, const std::string& undeclared) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(object);
        for (auto [field, parameter] :
             {std::pair{"Content-Disposition", "filename"}, std::pair{"Content-Type", "name"}}) {
            GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, field) : nullptr;
            if (!header) continue;
            std::optional<std::string> name =
                HeaderParameter(Text(g_mime_header_get_raw_value(header)), parameter, undeclared);
            if (name) return RepairUtf8(*name);
        }
        return ToUtf8(Text(g_mime_part_get_filename(GMIME_PART(object))), "UTF-8");
    }

    // The first raw value of a header of message, "" when it has none.
    static std::string RawHeader(GMimeMessage* message, const char* name) {
        GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
        GMimeHeader* header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
        return header ? Text(g_mime_header_get_raw_value(header)) : std::string();
    }

    // The charset that a text part declares, when it is one that can be used
    // for its bytes; else empty, and the part is read as text in none.
    static std::string DeclaredCharset(GMimeObject* object, std::string_view bytes) {
        const char* declared = g_mime_object_get_content_type_parameter(object, "charset");
        if (!declared || !*declared) return {};
        std::string name = declared;
        if (const char* known = g_mime_charset_iconv_name(declared)) name = known;
        if (!IsKnownCharset(name) || (IsAsciiCharset(name) && !IsAscii(bytes))) return {};
        return name;
    }

    // Adds the header's row (the parsed addresses, else its decoded text) and
    // gives the first sender's name, else address, else that text. parsed is
    // the parser's own list, used as it is when the raw value holds neither an
    // encoded word nor 8-bit text, which it may have read otherwise; charset
    // is the message's for undeclared text.
    static std::string AddAddresses(TMessageView& view, const char* label, const std::string& raw,
                                    InternetAddressList* parsed, const std::string& charset) {
        if (raw.empty()) return {};
        TRef<InternetAddressList> own;
        if (raw.find("=?") != std::string::npos || HasEightBit(raw)) {
            own.reset(internet_address_list_parse(nullptr, NormaliseHeader(raw, charset).c_str()));
            parsed = own.get();
        }
        // The sender's address as the header's row shows it, never one of its
        // display name ("Support <support@bank.example>" <phisher@evil.example>).
        if (std::string_view(label) == "From") view.SenderAddress = AddressOf(parsed);
        std::string shown;
        if (parsed && internet_address_list_length(parsed) > 0) AppendAddresses(shown, parsed);
        std::string sender = parsed ? SenderOf(parsed) : std::string();
        if (!shown.empty() && !sender.empty()) {
            view.Headers.emplace_back(label, RepairUtf8(shown));
            return sender;
        }
        std::string text = DecodeHeaderText(raw, charset);
        if (shown.empty()) shown = text;
        if (shown.empty()) return {};
        view.Headers.emplace_back(label, RepairUtf8(shown));
        if (!sender.empty()) return sender;
        // A name before an address that does not parse ("Mail Delivery System <>").
        std::string name = text.substr(0, text.find('<'));
        while (!name.empty() && (name.back() == ' ' || name.back() == '"')) name.pop_back();
        while (!name.empty() && name.front() == '"') name.erase(0, 1);
        return RepairUtf8(name.empty() ? text : name);
    }

    // An address list as a person reads it: "Name <address>" or the bare
    // address, a group as "Group: ...;", a name quoted where its commas and
    // the like would blur where one address ends.
    static void AppendAddresses(std::string& shown, InternetAddressList* list) {
        int count = internet_address_list_length(list);
        for (int i = 0; i < count; ++i) {
            if (i > 0) shown += ", ";
            InternetAddress* address = internet_address_list_get_address(list, i);
            std::string name = Text(internet_address_get_name(address));
            if (INTERNET_ADDRESS_IS_GROUP(address)) {
                shown += name + ": ";
                AppendAddresses(
                    shown, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
                shown += ';';
                continue;
            }
            std::string mailbox = INTERNET_ADDRESS_IS_MAILBOX(address)
                                      ? MailboxText(INTERNET_ADDRESS_MAILBOX(address))
                                      : std::string();
            if (name.empty()) {
                shown += mailbox;
                continue;
            }
            if (name.find_first_of(",;:<>\"") != std::string::npos) {
                shown += '"';
                for (char c : name) shown += c == '"' ? "\\\"" : std::string(1, c);
                shown += '"';
            } else {
                shown += name;
            }
            shown += " <" + mailbox + ">";
        }
    }

    // The part shown as the body (the first inline text part; of a
    // multipart/alternative, the last HTML alternative, as mail clients show
    // it, else the first plain one, or the other way round when plain is
    // preferred) and the multipart/alternative it is one of, whose other
    // alternatives' texts are no attachments.
    struct TBodyChoice {
        GMimeObject* Part = nullptr;
        GMimeMultipart* Alternatives = nullptr;
    };

    TBodyChoice FindBody(GMimeObject* object, bool preferPlain) const {
        if (!object || IsAttachment(object)) return {};
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            int count = g_mime_multipart_get_count(multipart);
            if (IsType(object, "multipart", "alternative")) {
                GMimeObject *plain = nullptr, *html = nullptr;
                for (int i = 0; i < count; ++i) {
                    GMimeObject* found =
                        FindBody(g_mime_multipart_get_part(multipart, i), preferPlain).Part;
                    if (!found) continue;
                    if (IsType(found, "text", "html"))
                        html = found;
                    else if (!plain)
                        plain = found;
                }
                // An HTML alternative with no text to read (empty, or markup
                // alone) hides no plain one.
                if (html && plain && !preferPlain && !HtmlHasText(html)) html = nullptr;
                GMimeObject* chosen = preferPlain ? (plain ? plain : html) : (html ? html : plain);
                return chosen ? TBodyChoice{chosen, multipart} : TBodyChoice{};
            }
            for (int i = 0; i < count; ++i) {
                TBodyChoice found = FindBody(g_mime_multipart_get_part(multipart, i), preferPlain);
                if (found.Part) return found;
            }
            return {};
        }
        if (GMIME_IS_PART(object) &&
            (IsType(object, "text", "plain") || IsType(object, "text", "html")))
            return {object, nullptr};
        return {};
    }

    // A text part's bytes in UTF-8, read in its declared charset when that
    // can be used, else in undeclared, the message's charset for such text.
    std::string Decoded(GMimeObject* object, const std::string& undeclared) const {
        std::string storage;
        std::string_view bytes = ContentOf(GMIME_PART(object), storage);
        std::string charset = DeclaredCharset(object, bytes);
        if (charset.empty()) charset = undeclared;
        return storage.empty() ? ToUtf8(bytes, charset) : IntoUtf8(std::move(storage), charset);
    }

    static std::string BodyText(GMimeObject* part, std::string text) {
        if (IsType(part, "text", "html")) text = HtmlToText(text);
        EndLine(text);
        return text;
    }

    // Every part but the body and the texts of its other alternatives becomes
    // an attachment (the images of an HTML alternative too, whether it is
    // shown or not); attached messages are read as nested messages.
    void Collect(GMimeObject* object, TMessageView& view, const TBodyChoice& body,
                 const std::string& undeclared) const {
        if (!object || object == body.Part) return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) {
                GMimeObject* part = g_mime_multipart_get_part(multipart, i);
                if (multipart == body.Alternatives) {
                    // This alternative's own text stands for the body shown.
                    GMimeObject* text = FindBody(part, Options.PreferPlain).Part;
                    Collect(part, view, {text ? text : body.Part, nullptr}, undeclared);
                } else {
                    Collect(part, view, body, undeclared);
                }
            }
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object))) {
                TReader nested(Message, Options);
                view.Nested.push_back(nested.Read(inner));
            }
        } else if (IsInlineText(object)) {
            // Text that the mail shows in line, after the body: part of the
            // body, HTML with an HTML body, else as text.
            std::string text = Decoded(object, undeclared);
            if (!view.Html.empty() && IsType(object, "text", "html")) {
                view.Html += '\n';
                view.Html += text;
            } else {
                view.Body += '\n';
                view.Body += BodyText(object, std::move(text));
            }
        } else if (GMIME_IS_PART(object)) {
            GMimePart* part = GMIME_PART(object);
            const char* disposition = g_mime_object_get_disposition(object);
            view.Attachments.push_back(
                {AttachmentName(object, undeclared), MimeType(object), OwnContent(part),
                 RepairUtf8(Text(g_mime_object_get_content_id(object))),
                 RepairUtf8(Text(g_mime_part_get_content_location(part))),
                 disposition && g_ascii_strcasecmp(disposition, "inline") == 0});
        }
    }

    // Whether an HTML part holds text outside its markup (its head, styles
    // and scripts aside), or an image; a quick look that stops at the first.
    bool HtmlHasText(GMimeObject* html) const {
        std::string storage;
        std::string_view text = ContentOf(GMIME_PART(html), storage);
        auto lower = [](char c) { return static_cast<char>(g_ascii_tolower(c)); };
        auto startsAt = [&](std::size_t at, std::string_view word) {
            if (text.size() - at < word.size()) return false;
            for (std::size_t i = 0; i < word.size(); ++i)
                if (lower(text[at + i]) != word[i]) return false;
            return true;
        };
        for (std::size_t at = 0; at < text.size();) {
            char c = text[at];
            if (c == '<') {
                if (startsAt(at, "<img")) return true;
                // What is never shown: skipped to its end tag.
                for (std::string_view hidden : {"head", "style", "script", "title"}) {
                    std::size_t after = at + 1 + hidden.size();
                    if (!startsAt(at + 1, hidden) ||
                        (after < text.size() && g_ascii_isalnum(text[after])))
                        continue;
                    std::string close = "</" + std::string(hidden);
                    std::size_t end = at;
                    while ((end = text.find("</", end + 1)) != std::string_view::npos &&
                           !startsAt(end, close)) {
                    }
                    at = end == std::string_view::npos ? text.size() : end;
                    break;
                }
                std::size_t end = text.find('>', at);
                at = end == std::string_view::npos ? text.size() : end + 1;
                continue;
            }
            if (c == '&') {
                if (startsAt(at, "&nbsp;")) {
                    at += 6;
                    continue;
                }
                return true;
            }
            if (!std::strchr(" \t\r\n\f", c) || c == '\0') return true;
            ++at;
        }
        return false;
    }

    // The bytes of a leaf part: as they stand in the message when no transfer
    // encoding changes them, else decoded into storage (base64 straight from
    // the message's buffer, where it stands there).
    std::string_view ContentOf(GMimePart* part, std::string& storage) const {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
        GMimeStream* raw = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
        GMimeContentEncoding encoding =
            wrapper ? g_mime_data_wrapper_get_encoding(wrapper) : GMIME_CONTENT_ENCODING_DEFAULT;
        std::optional<std::string_view> bytes;
        if (!Decodes(encoding) || encoding == GMIME_CONTENT_ENCODING_BASE64)
            bytes = BytesInMessage(raw, Message);
        if (bytes) {
            if (!Decodes(encoding)) return *bytes;
            storage = DecodeBase64(*bytes);
            return storage;
        }
        storage = Content(part);
        return storage;
    }

    // A leaf part's decoded bytes, of its own.
    std::string OwnContent(GMimePart* part) const {
        std::string storage;
        std::string_view bytes = ContentOf(part, storage);
        return storage.empty() ? std::string(bytes) : std::move(storage);
    }

    GByteArray* Message;
    const TReadOptions& Options;
};

}  // namespace

void ReadSender(const std::string& addresses, TMessageView& view) {
    InitialiseMime();
    TRef<InternetAddressList> list(
        internet_address_list_parse(nullptr, NormaliseHeader(addresses, "UTF-8").c_str()));
    std::string sender = list ? TReader::SenderOf(list.get()) : std::string();
    view.Sender = sender.empty() ? addresses : sender;
    view.SenderAddress = TReader::AddressOf(list.get());
}

void TRecordMessage::Add(std::string_view line) {
    if (!InMessage) {
        if (!IsHeaderField(line)) return;
        InMessage = true;
    }
    // A "From " line among the fields stays, for the reader to pass over.
    if (InHeader && !IsHeaderField(line) && !line.starts_with(' ') && !line.starts_with('\t') &&
        !IsStrayFromLine(line)) {
        InHeader = false;
        if (!line.empty()) Raw.Append("\r\n");
    }
    Raw.Append(line);
    Raw.Append("\r\n");
}

TMessageBytes::~TMessageBytes() { g_free(Data); }

void TMessageBytes::Grow(std::size_t more) {
    Capacity = std::max({Capacity * 2, Size + more, std::size_t{64 * 1024}});
    Data = static_cast<char*>(g_realloc(Data, Capacity));
}

GByteArray* TMessageBytes::Lend() {
    if (!Data) Grow(0);
    return g_byte_array_new_take(reinterpret_cast<guint8*>(Data), Size);
}

void TMessageBytes::GiveBack(GByteArray* array) {
    gsize size = 0;
    Data = reinterpret_cast<char*>(g_byte_array_steal(array, &size));
    g_byte_array_unref(array);
}

namespace {

void MendBoundless(GMimeMessage* message);

// The text of a multipart that names no boundary (its parameter cut, or
// never written), which the parser keeps as its prologue, as a text part in
// its place: mail clients show such a body as text, and so it is searched.
GMimeObject* TextOfBoundless(GMimeMultipart* multipart) {
    GMimeObject* object = GMIME_OBJECT(multipart);
    if (g_mime_multipart_get_count(multipart) > 0 ||
        g_mime_object_get_content_type_parameter(object, "boundary"))
        return nullptr;
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    std::string_view text = prologue ? prologue : "";
    GMimePart* part = g_mime_part_new_with_type("text", "plain");
    TRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    TRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    return GMIME_OBJECT(part);
}

// Whether a Content-Type's type is one: "type/subtype", each a token.
bool IsMediaType(std::string_view type) {
    std::size_t slash = type.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(type[i]);
        if (i == slash) continue;
        if (c <= ' ' || c == 127 || std::strchr("()<>@,;:\\\"/[]?=", c)) return false;
    }
    return true;
}

// A leaf whose Content-Type names no type that can be read ("text;
// charset=us-ascii", "<html>") is plain text, in the charset it names, as
// RFC 2045 has it: not an attachment of unknown bytes.
void MendUnreadType(GMimeObject* object) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header =
        headers ? g_mime_header_list_get_header(headers, "Content-Type") : nullptr;
    if (!header) return;
    std::string raw = Text(g_mime_header_get_raw_value(header));
    std::string_view type = std::string_view(raw).substr(0, raw.find(';'));
    while (!type.empty() && std::strchr(" \t\r\n", type.front())) type.remove_prefix(1);
    while (!type.empty() && std::strchr(" \t\r\n", type.back())) type.remove_suffix(1);
    if (IsMediaType(type)) return;
    TRef<GMimeContentType> plain(g_mime_content_type_new("text", "plain"));
    std::string lower = raw;
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    if (std::size_t at = lower.find("charset="); at != std::string::npos) {
        std::string charset = raw.substr(at + 8, raw.find_first_of("; \t\r\n", at + 8) - at - 8);
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
            charset = charset.substr(1, charset.size() - 2);
        if (!charset.empty())
            g_mime_content_type_set_parameter(plain.get(), "charset", charset.c_str());
    }
    g_mime_object_set_content_type(object, plain.get());
}

// Mends every boundless multipart under object, and every leaf of a type
// that cannot be read, attached messages' too.
void MendBoundlessUnder(GMimeObject* object) {
    if (GMIME_IS_PART(object)) {
        MendUnreadType(object);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            MendBoundless(inner);
        return;
    }
    if (!GMIME_IS_MULTIPART(object)) return;
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(multipart, i);
        if (GMIME_IS_MULTIPART(part)) {
            if (TRef<GMimeObject> text{TextOfBoundless(GMIME_MULTIPART(part))}) {
                TRef<GMimeObject> old{g_mime_multipart_replace(multipart, i, text.get())};
                continue;
            }
        }
        MendBoundlessUnder(part);
    }
}

void MendBoundless(GMimeMessage* message) {
    GMimeObject* top = g_mime_message_get_mime_part(message);
    if (!top) return;
    if (GMIME_IS_MULTIPART(top)) {
        if (TRef<GMimeObject> text{TextOfBoundless(GMIME_MULTIPART(top))}) {
            g_mime_message_set_mime_part(message, text.get());
            return;
        }
    }
    MendBoundlessUnder(top);
}

}  // namespace

TMessageView ReadMimeMessage(TMessageBytes& message, const TReadOptions& options) {
    InitialiseMime();
    TMessageBounds bounds = FindBounds(message.View());
    if (!bounds.None()) {
        // The reader gets the message within its bounds; what lies past them
        // is one further attachment.
        TMessageBytes bounded;
        bounded.Append(Bounded(message.View(), bounds));
        TMessageView view = ReadMimeMessage(bounded, options);
        if (bounds.RestAt < message.View().size())
            view.Attachments.push_back(
                {.Name = "rest-of-message.txt",
                 .Type = "text/plain",
                 .Bytes = std::string(message.View().substr(bounds.RestAt))});
        return view;
    }
    std::string_view bytes = message.View();
    // The parser's objects, declared after the loan, are gone before it ends.
    struct TLoan {
        TMessageBytes& Bytes;
        GByteArray* Array;
        ~TLoan() { Bytes.GiveBack(Array); }
    } loan{message, message.Lend()};
    // Raw 8-bit headers are read as the charset of the text that declares none,
    // judged from the header block.
    std::size_t headerEnd = bytes.substr(0, 64 * 1024).find("\r\n\r\n");
    std::string fallback = UndeclaredCharset(
        bytes.substr(0, std::min<std::size_t>(headerEnd, 64 * 1024)), options.Charset);
    std::array<const char*, 3> charsets{"UTF-8", fallback.c_str(), nullptr};
    TOwned<GMimeParserOptions, g_mime_parser_options_free> parsing(g_mime_parser_options_new());
    g_mime_parser_options_set_fallback_charsets(parsing.get(), charsets.data());

    TRef<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(loan.Array));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    TRef<GMimeMessage> parsed = ParseLedByHeader(stream.get(), bytes, headerEnd, parsing.get());
    if (!parsed) {
        TMessageView view;
        view.Body = ToUtf8(bytes, fallback);
        EndLine(view.Body);
        return view;
    }
    MendBoundless(parsed.get());
    TReader reader(loan.Array, options);
    return reader.Read(parsed.get());
}

TMessageView ReadMimeMessage(std::string_view bytes, const TReadOptions& options) {
    TMessageBytes message;
    message.Append(bytes);
    return ReadMimeMessage(message, options);
}

}  // namespace mailfolio::archive

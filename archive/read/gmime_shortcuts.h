#pragma once

// GMime set up once, and two ways around its plain paths, for speed, each
// relying on how GMime 3.2 lays out its streams (checked against GMime
// 3.2.13): a memory stream
// made by g_mime_stream_substream shares its parent's byte array and marks
// its stretch by bound_start and bound_end; a part parsed from a substream
// keeps such a stream as its content. Where they do not hold, each falls back
// to the plain path: a parse of the whole message, and reading a part through
// its data wrapper.

#include <gmime/gmime.h>

#include <optional>
#include <string_view>

#include "archive/read/owned.h"

namespace mailfolio::archive {

// Initialises GMime, once for the process.
void InitialiseMime();

// One reference to a GObject.
template <class T>
using TRef = TOwned<T, g_object_unref>;

// The message in stream (whose bytes are bytes, its header block ending at
// headerEnd, or npos when not found early), parsed led over its header block
// only when it is a single part: the parser reads a first stretch, and when
// that shows a single part whose content begins within it, the content is
// stretched to the end of the message. This spares the parser a line-by-line
// pass over a body in search of boundaries that cannot be there. Anything else
// is parsed whole.
TRef<GMimeMessage> ParseLedByHeader(GMimeStream* stream, std::string_view bytes,
                                    std::size_t headerEnd, GMimeParserOptions* options);

// The bytes that stream stands for, when it is a stretch of message's own
// byte array: read in place, without a copy. Nothing otherwise.
std::optional<std::string_view> BytesInMessage(GMimeStream* stream, GByteArray* message);

}  // namespace mailfolio::archive

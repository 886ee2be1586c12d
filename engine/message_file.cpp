#include "message_file.h"

#include "content_fields.h"
#include "entity_index.h"
#include "file_io.h"
#include "guard.h"
#include "header_scanner.h"
#include "large_buffer.h"
#include "load_options.h"
#include "message_parser.h"
#include "message_writer.h"
#include "shared_text.h"

#include <velm/message_file.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace velm {

namespace {

constexpr std::string_view kMimeNote =
    "Note: This message is in MIME format. If you are reading this note,\r\n"
    "then your mail reader doesn't understand messages in this format, and\r\n"
    "so, some or all of this message may not be readable.\r\n";

int32_t Fail(ParsedMessage& message, int32_t code) noexcept {
    message.lastResult() = code;
    return 0;
}

// The message as an empty one, which is what a load leaves behind before and after a failure.
void MakeEmpty(ParsedMessage& message) {
    SetRawText(message.node, std::nullopt);
    AnalyzeMessage(message, true);
}

// Memory ran out while loading: the message is left empty.
int32_t FailForMemory(ParsedMessage& message) {
    MakeEmpty(message);
    return Fail(message, EML_ERROR_ALLOC_MEMORY_FAILED);
}

// The boundary parameter of the message's first Content-Type field, trailing spaces removed.
std::optional<std::string> BoundaryOf(const MimeNode& node) {
    const auto contentType = FindField(node, "Content-Type");
    if (!contentType) return std::nullopt;
    MediaField media;
    media.sourceText = std::string(*contentType);
    ParseMediaType(media);
    const auto boundary = FindParameter(media.parameters, "boundary");
    if (!boundary) return std::nullopt;
    return std::string(TrimRight(*boundary));
}

// A multipart that the parser splits into parts: media kind 6, 7 or 8, an identity encoding
// and a boundary.
bool IsSplittableMultipart(const MimeNode& node) {
    const int32_t kind = MediaKind(node);
    if (kind != kMediaMultipart && kind != kMediaAlternative && kind != kMediaDigest) return false;
    if (!HasTransferEncoding(node, "7bit") && !HasTransferEncoding(node, "8bit") &&
        !HasTransferEncoding(node, "binary"))
        return false;
    return BoundaryOf(node).has_value();
}

void EmitHeaderFields(const HeaderFieldList& fields, auto& put) {
    for (const HeaderFieldView& field : fields) {
        put(field.name);
        put(": ");
        if (field.body) put(*field.body);
        put("\r\n");
    }
}

// How the entities of a message are written: the single entity's body alone, or every
// entity between delimiter lines of the boundary.
struct Layout {
    bool multipart = false;
    std::string boundary;
};

Layout LayoutOf(const ParsedMessage& message) {
    Layout layout;
    // A multipart comes back as one even with a single part, so that the text still matches
    // its Content-Type.
    layout.multipart = message.entities.size() >= 2 ||
                       (message.entities.size() == 1 && IsSplittableMultipart(message.node));
    if (layout.multipart) layout.boundary = BoundaryOf(message.node).value_or("");
    return layout;
}

// The text of message, handed to put piece by piece, so that one walk measures it, builds it
// or writes it. Allocates nothing itself.
void EmitMessage(const ParsedMessage& message, const Layout& layout, auto&& put) {
    EmitHeaderFields(message.node.headerFields, put);
    put("\r\n");
    if (message.entities.empty()) return;
    if (!layout.multipart) {
        if (const auto body = message.entities.front().Body()) put(*body);
        return;
    }
    put(kMimeNote);
    for (const MimeNode& entity : message.entities) {
        put("\r\n--");
        put(layout.boundary);
        put("\r\n");
        EmitHeaderFields(entity.headerFields, put);
        put("\r\n");
        if (const auto body = entity.Body()) put(*body);
    }
    put("\r\n--");
    put(layout.boundary);
    put("--\r\n");
}

// Writes pieces to a file through a fixed buffer; large pieces (bodies) go out directly, so
// saving needs no second copy of the message.
class FileWriter {
public:
    static constexpr std::size_t kChunk = 64 * 1024;

    FileWriter() { buffer_.reserve(kChunk); }

    // The file to write to, once it is open.
    void Attach(int fd) noexcept { fd_ = fd; }

    void operator()(std::string_view piece) noexcept {
        if (failed_) return;
        if (buffer_.size() + piece.size() > kChunk) Flush();
        if (piece.size() >= kChunk) {
            failed_ = failed_ || !WriteAll(fd_, piece);
        } else {
            buffer_.append(piece); // within the reserved capacity: never allocates
        }
    }

    // Writes what is buffered; false when any write failed.
    bool Finish() noexcept {
        Flush();
        return !failed_;
    }

private:
    void Flush() noexcept {
        failed_ = failed_ || !WriteAll(fd_, buffer_);
        buffer_.clear();
    }

    int fd_ = -1;
    std::string buffer_;
    bool failed_ = false;
};

// Loads a file whose size is not known beforehand: a pipe, a FIFO, a device, or a regular
// file that reports a size of 0 (an empty one, or a /proc file whose text is made as it is
// read). Read to its end within kMaxMessageFileSize, waiting for the data of a writer that is
// connected; nothing read is an empty message only for a regular file: from anything else it
// means there was nothing to load (a FIFO without a writer reads as ended), never a message.
// A FIFO is not waited on until a writer comes: a load never hangs on a FIFO nobody feeds.
// The text read gets the changes options ask for, as a regular file's does.
int32_t LoadFromStream(ParsedMessage& message, int fd, bool regular, int32_t options,
                       int32_t* applied) {
    if (!regular && !MakeBlocking(fd)) return Fail(message, EML_ERROR_FAILED);
    try {
        std::optional<std::string> text =
            ReadToEnd(fd, static_cast<std::size_t>(kMaxMessageFileSize));
        if (!text || (text->empty() && !regular)) return Fail(message, EML_ERROR_FAILED);
        if (text->empty()) return 1;
        if (auto prepared = PrepareLoadedText(*text, options, applied)) text = std::move(prepared);
        SetRawText(message.node, SharedText(std::move(*text)));
        AnalyzeMessage(message, true);
    } catch (const std::bad_alloc&) {
        return FailForMemory(message);
    }
    return 1;
}

} // namespace

int32_t LoadFromFile(ParsedMessage& message, const char* path) {
    return LoadFromFile(message, path, 0, nullptr);
}

int32_t LoadFromFile(ParsedMessage& message, const char* path, int32_t options, int32_t* applied) {
    MakeEmpty(message);
    if (path == nullptr) return Fail(message, EML_ERROR_INVALID_PARAMETER);

    const FileDescriptor file = OpenForReading(path);
    if (!file.valid()) return Fail(message, EML_ERROR_FAILED);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || info.st_size < 0) return Fail(message, EML_ERROR_FAILED);
    if (S_ISDIR(info.st_mode)) return Fail(message, EML_ERROR_FAILED);
    if (info.st_size > kMaxMessageFileSize) return Fail(message, EML_ERROR_FAILED);
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        return LoadFromStream(message, file.get(), S_ISREG(info.st_mode), options, applied);

    try {
        // A large file goes into huge pages where the system offers them: one page fault per
        // 4 KiB, and the slower copy into such pages, are much of the time of a large load.
        auto buffer = std::make_shared<LargeBuffer>(static_cast<std::size_t>(info.st_size));
        const std::optional<std::size_t> got = ReadAll(file.get(), buffer->data(), buffer->size());
        if (!got) return Fail(message, EML_ERROR_FAILED);
        std::string_view text(buffer->data(), *got);
        text = text.substr(0, text.find('\0')); // the text ends at a NUL byte
        if (auto prepared = PrepareLoadedText(text, options, applied))
            SetRawText(message.node, SharedText(std::move(*prepared)));
        else
            SetRawText(message.node, SharedText(std::move(buffer), text));
        AnalyzeMessage(message, true);
    } catch (const std::bad_alloc&) {
        return FailForMemory(message);
    }
    return 1;
}

int32_t SaveParsedMessage(ParsedMessage& message, const char* path, bool overwrite) {
    if (path == nullptr) return Fail(message, EML_ERROR_INVALID_PARAMETER);
    // Everything that allocates happens before the file is created or truncated, so that
    // running out of memory leaves an existing file as it was.
    std::optional<Layout> layout;
    std::optional<FileWriter> writer;
    try {
        layout = LayoutOf(message);
        writer.emplace();
    } catch (const std::bad_alloc&) {
        return Fail(message, EML_ERROR_ALLOC_MEMORY_FAILED);
    }
    const int32_t saved = SaveFile(path, overwrite, [&](int fd) {
        writer->Attach(fd);
        EmitMessage(message, *layout, *writer);
        return writer->Finish();
    });
    return saved == EML_SUCCESS ? 1 : Fail(message, saved);
}

std::string SerializeMessage(const ParsedMessage& message) {
    std::string out;
    AppendSerializedMessage(message, out);
    return out;
}

void AppendSerializedMessage(const ParsedMessage& message, std::string& out) {
    const std::size_t size = SerializedMessageSize(message);
    // Geometric growth, so that a caller appending many messages to one text stays linear.
    if (out.capacity() - out.size() < size)
        out.reserve(std::max(out.size() + size, 2 * out.capacity()));
    EmitMessage(message, LayoutOf(message), [&out](std::string_view piece) { out.append(piece); });
}

void ForEachSerializedPiece(const ParsedMessage& message,
                            const std::function<void(std::string_view)>& put) {
    EmitMessage(message, LayoutOf(message), put);
}

std::size_t SerializedMessageSize(const ParsedMessage& message) {
    std::size_t size = 0;
    EmitMessage(message, LayoutOf(message),
                [&size](std::string_view piece) { size += piece.size(); });
    return size;
}

} // namespace velm

VELM_API int32_t EmlMsgLoad(EmlHandle** handle, const char* path) {
    return velm::Guarded([&]() -> int32_t {
        if (handle == nullptr || path == nullptr) return EML_ERROR_INVALID_PARAMETER;
        // Indexed, so that walking its header fields by index and occurrence stays linear.
        auto message = std::make_unique<velm::IndexedParsedMessage>();
        if (velm::LoadFromFile(*message, path) == 0) return message->lastResult();
        *handle = velm::NewHandle(std::move(message));
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlMsgSave(EmlHandle* handle, const char* path, int32_t overwrite) {
    return velm::Guarded([&]() -> int32_t {
        const int32_t kind = EmlHandleKind(handle);
        if (kind != EML_HANDLE_COMPOSED_MESSAGE && kind != EML_HANDLE_PARSED_MESSAGE)
            return EML_ERROR_INVALID_HANDLE;
        if (path == nullptr) return EML_ERROR_INVALID_PARAMETER;
        const bool replace = (overwrite & 1) != 0;
        if (kind == EML_HANDLE_COMPOSED_MESSAGE)
            return velm::SaveComposedMessage(*velm::HandleAs<velm::ComposedMessage>(handle), path,
                                             replace);
        auto* message = velm::HandleAs<velm::ParsedMessage>(handle);
        if (velm::SaveParsedMessage(*message, path, replace) == 0) return message->lastResult();
        return EML_SUCCESS;
    });
}

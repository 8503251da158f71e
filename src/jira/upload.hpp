// The streaming multipart upload: a byte source becomes the body of a multipart/form-data
// POST while that request is being sent, through a synchronous pipe, never held whole.
#pragma once

#include "core/error.hpp"
#include "http/http_client.hpp"
#include "jira/upload_pipe.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex::jira {

class Client;
struct DoResult;

// Reads into the buffer; 0 means the source is exhausted.
using ReadFunc = std::function<Result<std::size_t>(std::span<char>)>;

// The byte source of an open download or of any upload body; the object must outlive the
// reads.
ReadFunc ReadFrom(http::ResponseBody& body);
ReadFunc ReadFrom(http::BodySource& source);

// Everything one upload needs. Start from kDefaultUploadConfig and fill in Reader,
// AttachmentName, UploadFunc and Client.
struct UploadConfig {
    // Read exactly once, start to end, by the producer; never closed here.
    ReadFunc Reader;
    // The file name of the form part; must not be empty.
    std::string AttachmentName;
    // Bytes between two progress messages.
    std::int64_t UploadThreshold = 0;
    // Size of the one copy buffer.
    std::int64_t BufferSize = 0;
    // Builds the POST around the streamed body with the given Content-Type.
    std::function<Result<http::Request>(std::shared_ptr<http::BodySource> body,
                                        std::string_view contentType)>
        UploadFunc;
    const jira::Client* Client = nullptr;
};

// 100 MiB between progress messages, a 512 KiB copy buffer.
UploadConfig DefaultUploadConfig();

// Sends the multipart POST while its body is produced from config.Reader. The answer comes
// back with its body open and undecoded; the caller decodes and closes it. Whatever
// happens, the producer has ended and stopped reading the source when this returns.
DoResult createMultipartUpload(UploadConfig config);

// Counts the bytes that pass through it and logs "Uploaded %d MB" each time another
// logThreshold bytes have passed since the previous message.
class AttachmentProgressReader {
public:
    AttachmentProgressReader(ReadFunc source, std::int64_t threshold)
        : r(std::move(source)), logThreshold(threshold) {}

    Result<std::size_t> Read(std::span<char> buffer);

private:
    ReadFunc r;
    std::int64_t totalBytes = 0;
    std::int64_t lastLogged = 0;
    std::int64_t logThreshold;
};

// A fresh random boundary: 60 hex digits from the system's random source.
std::string newMultipartBoundary();

// The opening boundary and the headers of the one "file" part.
std::string multipartPartHeader(std::string_view boundary, std::string_view fileName);

// The closing boundary line that ends the body.
std::string multipartClosing(std::string_view boundary);

// The producer side of an upload: writes the whole multipart body into the pipe and
// closes its writing end, with the first error when something failed.
void produceMultipartBody(SyncPipe& pipe,
                          ReadFunc source,
                          std::string_view boundary,
                          std::string_view fileName,
                          std::int64_t uploadThreshold,
                          std::int64_t bufferSize);

} // namespace quorvex::jira

#include "jira/upload.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"

#include <array>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace quorvex::jira {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

// Backslash and double quote are the two characters a quoted header value must escape.
std::string escapeQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

quorvex::Status writeText(SyncPipe& pipe, std::string_view text) {
    return pipe.Write(std::span<const char>(text.data(), text.size()));
}

// Copies the source into the pipe through the one buffer until the source ends.
quorvex::Status
copyContent(SyncPipe& pipe, AttachmentProgressReader& reader, std::int64_t bufferSize) {
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 1));
    while (true) {
        std::size_t n = QUORVEX_TRY(reader.Read(buffer));
        if (n == 0) {
            return {};
        }
        QUORVEX_TRY(pipe.Write(std::span<const char>(buffer.data(), n)));
    }
}

// The reading end of an upload's pipe, as the HTTP request's body.
class PipeBody final : public http::BodySource {
public:
    explicit PipeBody(std::shared_ptr<SyncPipe> pipe) : m_pipe(std::move(pipe)) {}

    Result<std::size_t> Read(std::span<char> buf) override { return m_pipe->Read(buf); }

private:
    std::shared_ptr<SyncPipe> m_pipe;
};

} // namespace

ReadFunc ReadFrom(http::ResponseBody& body) {
    return [&body](std::span<char> buf) { return body.Read(buf); };
}

ReadFunc ReadFrom(http::BodySource& source) {
    return [&source](std::span<char> buf) { return source.Read(buf); };
}

UploadConfig DefaultUploadConfig() {
    UploadConfig config;
    config.UploadThreshold = 100 * kMiB;
    config.BufferSize = 512 * 1024;
    return config;
}

DoResult createMultipartUpload(UploadConfig config) {
    if (!config.Reader || !config.UploadFunc || config.Client == nullptr) {
        return {nullptr,
                quorvex::Error(
                    "upload config is invalid: Reader, UploadFunc, and Client must not be nil")};
    }
    if (config.AttachmentName.empty()) {
        return {nullptr,
                quorvex::Error("upload config is invalid: AttachmentName must not be empty")};
    }
    auto pipe = std::make_shared<SyncPipe>();
    std::string boundary = newMultipartBoundary();
    std::thread producer([&] {
        produceMultipartBody(*pipe,
                             std::move(config.Reader),
                             boundary,
                             config.AttachmentName,
                             config.UploadThreshold,
                             config.BufferSize);
    });
    // Whatever the outcome, the producer must not be left waiting on a pipe that nobody
    // reads any more: closing the reading end makes its next write fail.
    auto finish = [&](DoResult result) {
        pipe->CloseRead(result.err);
        producer.join();
        return result;
    };
    auto req = config.UploadFunc(std::make_shared<PipeBody>(pipe),
                                 "multipart/form-data; boundary=" + boundary);
    if (!req) {
        return finish({nullptr, req.error()});
    }
    try {
        return finish(config.Client->Do(*req));
    } catch (...) {
        // The run's requests were ended under it: the producer still has to be let go.
        finish({nullptr, quorvex::Error("the upload was not sent")});
        throw;
    }
}

Result<std::size_t> AttachmentProgressReader::Read(std::span<char> buffer) {
    auto n = r(buffer);
    if (n) {
        totalBytes += static_cast<std::int64_t>(*n);
    }
    if (totalBytes - lastLogged >= logThreshold) {
        log::Info(Sprintf("Uploaded %d MB", totalBytes / kMiB));
        lastLogged = totalBytes;
    }
    return n;
}

std::string newMultipartBoundary() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary;
    boundary.reserve(60);
    for (int i = 0; i < 30; ++i) {
        auto byte = static_cast<unsigned>(random()) & 0xffU;
        boundary.push_back(kHex[byte >> 4U]);
        boundary.push_back(kHex[byte & 0xfU]);
    }
    return boundary;
}

std::string multipartPartHeader(std::string_view boundary, std::string_view fileName) {
    return Sprintf("--%s\r\n"
                   "Content-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
                   "Content-Type: application/octet-stream\r\n"
                   "\r\n",
                   boundary,
                   escapeQuotes(fileName));
}

std::string multipartClosing(std::string_view boundary) {
    return Sprintf("\r\n--%s--\r\n", boundary);
}

void produceMultipartBody(SyncPipe& pipe,
                          ReadFunc source,
                          std::string_view boundary,
                          std::string_view fileName,
                          std::int64_t uploadThreshold,
                          std::int64_t bufferSize) {
    quorvex::Status copied = writeText(pipe, multipartPartHeader(boundary, fileName));
    if (copied) {
        AttachmentProgressReader reader(std::move(source), uploadThreshold);
        copied = copyContent(pipe, reader, bufferSize);
    }
    if (!copied) {
        pipe.CloseWrite(copied.error());
    }
    // After a close with an error this write fails and the body keeps that first error.
    (void)writeText(pipe, multipartClosing(boundary));
    pipe.CloseWrite();
}

} // namespace quorvex::jira

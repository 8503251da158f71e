// Attachment upload (multipart, streamed to files), download and metadata.
#include "routes.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace quorvex::jirasim {
namespace {

// The multipart parser hands over the quoted file name as written; undo the backslash
// escapes a client puts before quotes and backslashes.
std::string unescapeFilename(const std::string& raw) {
    // Each backslash is dropped and the next character is kept as is; a lone trailing backslash
    // stays. For example a\"b becomes a"b and c:\\x becomes c:\x.
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
        }
        out += raw[i];
    }
    return out;
}

} // namespace

std::optional<std::vector<Upload>> ReceiveUploads(Call& c) {
    // The reader is kept in a local because c.reader is cleared below.
    const httplib::ContentReader* reader = c.reader;
    // Jira documents "no-check"; it has always taken "nocheck" too.
    const std::string token = Lower(c.req.get_header_value("X-Atlassian-Token"));
    // The header is lowercased first, so "No-Check" is accepted as well.
    if (token != "no-check" && token != "nocheck") {
        c.res.status = 403;
        c.res.set_content("XSRF check failed", "text/plain");
        return std::nullopt;
    }
    if (!c.req.is_multipart_form_data()) {
        SendErrors(c, 415, {"The request must be a multipart/form-data request."});
        return std::nullopt;
    }
    c.reader = nullptr; // the body is read here, once
    std::vector<Upload> uploads;
    std::unique_ptr<std::ofstream> out;
    bool failed = false;
    // The first callback runs once per part and closes the previous part's file. A part not named
    // "file", or one without a filename, gets no stream, so its bytes are counted but discarded.
    bool ok = (*reader)(
        [&](const httplib::MultipartFormData& part) {
            out.reset();
            if (part.name != "file" || part.filename.empty()) {
                return true;
            }
            std::string path;
            {
                // The lock is held only while an attachment path is reserved, because this
                // function runs without the store lock and writes the files outside it.
                std::lock_guard lock(c.st.mutex);
                path = c.st.NewAttachmentPath();
            }
            uploads.push_back({unescapeFilename(part.filename), part.content_type, path, 0});
            out = std::make_unique<std::ofstream>(path, std::ios::binary);
            // A file that cannot be opened returns false, which stops the reader and leaves ok
            // false.
            return static_cast<bool>(*out);
        },
        [&](const char* data, size_t n) {
            // bodySize counts the bytes of every part, skipped parts included.
            c.bodySize += n;
            if (out) {
                out->write(data, static_cast<std::streamsize>(n));
                uploads.back().size += n;
                // Once a write fails, failed stays true and the callback keeps returning false.
                failed = failed || !*out;
            }
            return !failed;
        });
    // Closes the last part's file before the files are either removed or handed back.
    out.reset();
    if (!ok || failed) {
        // Every file written so far is removed, not only the one that failed; the error_code
        // overload reports a missing file instead of throwing.
        for (const auto& u : uploads) {
            std::error_code ec;
            std::filesystem::remove(u.file, ec);
        }
        SendErrors(c, 400, {"The multipart body could not be read."});
        return std::nullopt;
    }
    return uploads;
}

void SendAttachmentFile(Call& c, const std::string& attachmentId) {
    std::string file, mime, name;
    std::uint64_t size = 0;
    bool chunked = false;
    {
        std::lock_guard lock(c.st.mutex);
        auto it = c.st.attachments.find(attachmentId);
        if (it == c.st.attachments.end()) {
            SendErrors(c, 404, {"The attachment with id '" + attachmentId + "' does not exist"});
            return;
        }
        file = it->second.file;
        mime = it->second.mimeType;
        name = it->second.filename;
        size = it->second.size;
        chunked = c.st.chunkedDownloads;
    }
    // Shared ownership keeps the stream open inside the provider lambdas, which run after this
    // function returns.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) {
        SendErrors(c, 500, {"The attachment file is missing."});
        return;
    }
    c.res.status = 200;
    // filename* carries the name percent-encoded as UTF-8, so names with spaces or non-ASCII
    // characters survive.
    c.res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + PercentEncode(name));
    static constexpr size_t kChunk = 256 * 1024;
    // The store's chunkedDownloads setting decides between chunked transfer and a declared
    // Content-Length.
    if (chunked) {
        // No length announced: the end of the file is the last chunk.
        c.res.set_chunked_content_provider(mime, [in](size_t, httplib::DataSink& sink) {
            std::vector<char> buf(kChunk);
            in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
            std::streamsize got = in->gcount();
            // A read that returns nothing means end of file; done() ends the chunked answer.
            if (got <= 0) {
                sink.done();
                return true;
            }
            return sink.write(buf.data(), static_cast<size_t>(got));
        });
        return;
    }
    if (size == 0) {
        // A provider of no bytes would go out without any length at all.
        c.res.set_content("", mime);
        return;
    }
    // Each call seeks to the requested offset and sends at most 256 KiB, so a 600 KiB file needs
    // at least three calls.
    c.res.set_content_provider(static_cast<size_t>(size),
                               mime,
                               [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                   std::vector<char> buf(std::min(length, kChunk));
                                   in->seekg(static_cast<std::streamoff>(offset));
                                   in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                   std::streamsize got = in->gcount();
                                   // A file shorter than its recorded size makes the provider
                                   // return false.
                                   if (got <= 0) {
                                       return false;
                                   }
                                   return sink.write(buf.data(), static_cast<size_t>(got));
                               });
}

namespace {

// Jira answers a file beyond its attachment settings with 404 and keeps nothing of the
// request.
bool refuseOversized(Call& c, const std::vector<Upload>& uploads) {
    // A limit of 0 means attachments have no size limit.
    std::uint64_t limit = 0;
    {
        std::lock_guard lock(c.st.mutex);
        limit = c.st.attachmentSizeLimit;
    }
    const bool oversized = std::any_of(uploads.begin(), uploads.end(), [&](const Upload& u) {
        return limit != 0 && u.size > limit;
    });
    if (!oversized) {
        return false;
    }
    // All files of the request are removed, not only the oversized ones.
    for (const auto& u : uploads) {
        std::error_code ec;
        std::filesystem::remove(u.file, ec);
    }
    SendErrors(c, 404, {"The file exceeds the maximum attachment size of this site."});
    return true;
}

// The issue is checked before the body is read, so an unknown key is refused before anything is
// written to disk. It is checked again under the lock afterwards, because the lock was released
// while the files were received.
void upload(Call& c) {
    std::string issueKey = c.Arg(1);
    {
        std::lock_guard lock(c.st.mutex);
        if (c.st.FindIssue(issueKey) == nullptr) {
            SendIssueNotFound(c);
            return;
        }
    }
    auto uploads = ReceiveUploads(c);
    if (!uploads || refuseOversized(c, *uploads)) {
        return;
    }
    std::lock_guard lock(c.st.mutex);
    IssueRec* i = c.st.FindIssue(issueKey);
    if (i == nullptr) {
        SendIssueNotFound(c);
        return;
    }
    Json out = Json::array();
    for (auto& u : *uploads) {
        // Each upload becomes an attachment credited to the calling user, and the answer lists
        // them in the order of the parts.
        AttachmentRec& a = c.st.AddAttachment(*i, u.filename, u.mimeType, u.file, u.size, c.user);
        out.push_back(c.st.RenderAttachment(a, c.ctx));
    }
    SendJSON(c, 200, out);
}

// The name after the id must be the file's own, percent-encoded as the content URL has it
// (read from the request as sent: the parsed path is decoded already); a URL without a name
// part names the file by its id alone.
void download(Call& c) {
    // Works on the raw request target without its query string.
    std::string raw = c.req.target.substr(0, c.req.target.find('?'));
    const std::string marker = "/secure/attachment/" + c.Arg(1);
    const size_t at = raw.find(marker);
    raw = at == std::string::npos ? std::string() : raw.substr(at + marker.size());
    // One leading slash is dropped: /secure/attachment/10001/a%20b.txt gives raw "a%20b.txt" and
    // name "a b.txt".
    raw.erase(0, raw.starts_with('/') ? 1 : 0);
    // Any control byte, space, DEL or non-ASCII byte left unencoded in the name part is refused.
    if (std::any_of(raw.begin(), raw.end(), [](char ch) {
            return static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) >= 0x7F;
        })) {
        // What Tomcat answers to a character a URL cannot carry unencoded.
        c.res.status = 400;
        c.res.set_content("Invalid character found in the request target.", "text/plain");
        return;
    }
    const std::string name = PercentDecode(raw);
    {
        std::lock_guard lock(c.st.mutex);
        auto it = c.st.attachments.find(c.Arg(1));
        // An unknown id passes through here and gets its 404 from SendAttachmentFile. A known id
        // with a wrong name gets the same 404 text.
        if (it != c.st.attachments.end() && !name.empty() && name != it->second.filename) {
            SendErrors(c, 404, {"The attachment with id '" + c.Arg(1) + "' does not exist"});
            return;
        }
    }
    SendAttachmentFile(c, c.Arg(1));
}

void metadata(Call& c) {
    auto it = c.st.attachments.find(c.Arg(1));
    if (it == c.st.attachments.end()) {
        SendErrors(c, 404, {"The attachment with id '" + c.Arg(1) + "' does not exist"});
        return;
    }
    Json meta = c.st.RenderAttachment(it->second, c.ctx);
    if (c.st.cloud) {
        // Cloud's attachment resource gives the id as a number, unlike the issue's field.
        meta["id"] = std::stoll(it->second.id);
    }
    SendJSON(c, 200, meta);
}

void remove(Call& c) {
    auto it = c.st.attachments.find(c.Arg(1));
    if (it == c.st.attachments.end()) {
        SendErrors(c, 404, {"The attachment with id '" + c.Arg(1) + "' does not exist"});
        return;
    }
    // Success answers 204 with no body.
    c.st.DeleteAttachment(c.Arg(1), c.user);
    SendEmpty(c, 204);
}

} // namespace

void AddAttachmentRoutes(Router& r) {
    // Upload and download are registered as streaming, so they read the body and take the store
    // lock themselves. The API version segment may be 2, latest or 3, and a trailing slash is
    // allowed.
    r.Add("POST", "rest/api/(?:2|latest|3)/issue/([^/]+)/attachments/?", upload, true);
    // Anything may follow the numeric id; the download handler reads the name part from the raw
    // target.
    r.Add("GET", "secure/attachment/([0-9]+)(?:/.*)?", download, true);
    r.Add("GET", "rest/api/(?:2|latest|3)/attachment/([0-9]+)/?", metadata);
    r.Add("DELETE", "rest/api/(?:2|latest|3)/attachment/([0-9]+)/?", remove);
}

} // namespace quorvex::jirasim

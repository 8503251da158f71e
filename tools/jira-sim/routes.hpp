// The resource table of a simulated site: each resource family registers its routes on a
// Router; the server matches the path below the context path and calls the handler.
#pragma once

#include "store.hpp"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace quorvex::jirasim {

// One request being handled.
struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    Store& st;
    std::string rel; // path below the context path, without the leading "/"
    std::smatch m;   // captures of the route pattern (they point into rel)
    std::string body;
    int user = -1;
    RenderCtx ctx;
    const httplib::ContentReader* reader = nullptr; // streaming routes only
    std::uint64_t bodySize = 0;                     // streaming routes report what they read

    std::string Param(const std::string& name) const {
        return req.has_param(name.c_str()) ? req.get_param_value(name.c_str()) : std::string();
    }

    int IntParam(const std::string& name, int fallback) const;

    // Every value of a query parameter that may be given several times, each split at commas.
    std::vector<std::string> ListParam(const std::string& name) const;

    // How an issue answer is asked for: fields, expand and properties parameters.
    IssueView View() const;

    std::string Arg(size_t n) const { return m[n].str(); }
};

using Handler = std::function<void(Call&)>;

struct Route {
    std::string method;
    std::string source; // the pattern's text: names the resource for the burst limit
    std::regex pattern;
    Handler handler;
    bool streaming = false; // the handler reads the body itself and takes the lock itself
};

class Router {
public:
    void Add(std::string method, const std::string& pattern, Handler h, bool streaming = false) {
        m_routes.push_back(
            {std::move(method), pattern, std::regex(pattern), std::move(h), streaming});
    }

    // The route for the method and path; `pathKnown` tells whether any method matched.
    const Route* Match(const std::string& method, Call& call, bool& pathKnown) const;

private:
    std::vector<Route> m_routes;
};

// startAt/maxResults paging of a list answer.
struct Paging {
    int start = 0, max = 50;
};

Paging ReadPaging(const Call& c, int defaultMax, int cap);
Json Slice(const Json& all, const Paging& p);
bool IsLast(const Json& all, const Paging& p);

void SendJSON(Call& c, int status, const Json& body);
void SendEmpty(Call& c, int status);
// Jira's error answer {"errorMessages": [...], "errors": {...}}.
void SendErrors(Call& c,
                int status,
                std::vector<std::string> messages,
                Json errors = Json::object());
void SendIssueNotFound(Call& c);
// The request body as JSON; answers 400 and returns nullopt when it does not parse.
std::optional<Json> BodyJSON(Call& c);

// One file of a multipart upload, already written to the attachment directory.
struct Upload {
    std::string filename, mimeType, file;
    std::uint64_t size = 0;
};

// Streams the "file" parts of a multipart body into files (never into memory). Answers
// the request itself and returns nullopt when the upload is refused (missing XSRF header,
// not multipart, unreadable body). Called without the store lock.
std::optional<std::vector<Upload>> ReceiveUploads(Call& c);

// Streams an attachment's file as the answer, with Content-Length. Takes the lock itself.
void SendAttachmentFile(Call& c, const std::string& attachmentId);

// Resource families.
void AddIssueRoutes(Router& r);
void AddAttachmentRoutes(Router& r);
void AddMetaRoutes(Router& r);
void AddSearchRoutes(Router& r);
void AddServiceDeskRoutes(Router& r);
void AddConversionRoutes(Router& r);

} // namespace quorvex::jirasim

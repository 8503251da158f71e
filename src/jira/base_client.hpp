// The base client of the configuration report: a plain Jira REST client made from an HTTP
// client and a base URL, with the few reads the report needs beyond the catalogue services.
// It reuses the request and decoding machinery of Client; its failed answers become errors
// carrying Jira's messages (NewJiraError).
#pragma once

#include "jira/client.hpp"
#include "jira/meta_service.hpp"
#include "jira/service_call.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::jira {

// The base client's field record (the site's field list).
struct BaseFieldSchema {
    std::string Type;
    std::string Items;
    std::string Custom;
    std::string System;
    int64_t CustomID = 0;
};

struct BaseField {
    std::string ID;
    std::string Key;
    std::string Name;
    bool Custom = false;
    bool Navigable = false;
    bool Searchable = false;
    std::vector<std::string> ClauseNames;
    BaseFieldSchema Schema;
};

// The base client's create-metadata record: projects, their issue types, and each issue
// type's fields (field id to the field's description as Jira gives it).
struct BaseCreateMetaIssueType {
    std::string Self;
    std::string ID;
    std::string Description;
    std::string IconURL;
    std::string Name;
    bool Subtasks = false;
    std::string Expand;
    std::map<std::string, Json> Fields;
};

struct BaseCreateMetaProject {
    std::string Expand;
    std::string Self;
    std::string ID;
    std::string Key;
    std::string Name;
    std::vector<BaseCreateMetaIssueType> IssueTypes;
};

struct BaseCreateMetaInfo {
    std::string Expand;
    std::vector<BaseCreateMetaProject> Projects;
};

QUORVEX_JSON_DECLARE(BaseFieldSchema);
QUORVEX_JSON_DECLARE(BaseField);
QUORVEX_JSON_DECLARE(BaseCreateMetaIssueType);
QUORVEX_JSON_DECLARE(BaseCreateMetaProject);
QUORVEX_JSON_DECLARE(BaseCreateMetaInfo);

class BaseClient {
public:
    // Fails on an unusable base URL.
    static Result<std::shared_ptr<BaseClient>> New(std::shared_ptr<http::HttpClient> httpClient,
                                                   std::string_view baseURL);

    // The request and answer handling shared with the push client.
    const Client& Rest() const { return *m_client; }

    // GET of path (resolved under the base URL), decoded into T; a failed answer becomes an
    // error carrying Jira's messages. Given query values replace the path's whole query.
    template <class T>
    ServiceResult<T> Get(std::string_view path, const http::QueryValues* query = nullptr) const {
        auto req = NewGetRequest(path, query);
        if (!req) {
            return ServiceResult<T>(std::move(req).error());
        }
        return Send<T>(*req);
    }

    // The GET request of Get, for callers that word its failure themselves.
    Result<http::Request> NewGetRequest(std::string_view path,
                                        const http::QueryValues* query = nullptr) const;

    // Sends req and decodes the answer into T; a failed answer becomes a Jira error.
    template <class T> ServiceResult<T> Send(const http::Request& req) const {
        return SendAndDecode<T>(*m_client, req);
    }

    // "rest/api/2/project/%s": the project record.
    ServiceResult<Project> GetProject(std::string_view projectKey) const;

    // "rest/api/2/priority": every priority of the site.
    ServiceResult<std::vector<Priority>> GetPriorityList() const;

private:
    static Result<http::Request> withQuery(http::Request req, const http::QueryValues& query);

    explicit BaseClient(std::unique_ptr<Client> client) : m_client(std::move(client)) {}

    std::unique_ptr<Client> m_client;
};

// The base client together with a MetaService whose base client it is (and whose Client is
// empty).
struct CustomClient {
    std::shared_ptr<BaseClient> Base;
    jira::MetaService MetaService;
};

std::shared_ptr<CustomClient> NewCustomClient(std::shared_ptr<BaseClient> base);

} // namespace quorvex::jira

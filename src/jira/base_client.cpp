#include "jira/base_client.hpp"

#include "http/url.hpp"

namespace quorvex::jira {

Result<std::shared_ptr<BaseClient>> BaseClient::New(std::shared_ptr<http::HttpClient> httpClient,
                                                    std::string_view baseURL) {
    auto client = QUORVEX_TRY(NewClient(std::move(httpClient), baseURL));
    return std::shared_ptr<BaseClient>(new BaseClient(std::move(client)));
}

BaseResult<Project> BaseClient::GetProject(std::string_view projectKey) const {
    return Get<Project>("rest/api/2/project/" + http::PathEscape(projectKey));
}

BaseResult<std::vector<Priority>> BaseClient::GetPriorityList() const {
    return Get<std::vector<Priority>>("rest/api/2/priority");
}

std::shared_ptr<CustomClient> NewCustomClient(std::shared_ptr<BaseClient> base) {
    auto c = std::make_shared<CustomClient>();
    c->Base = std::move(base);
    c->MetaService.baseClient = c->Base.get();
    return c;
}

} // namespace quorvex::jira

// Arbitrary bytes as the answers Jira sends: decoded into every record the push and the
// report read, the way the client decodes them, and written back out when they decode.
#include "core/json.hpp"
#include "jira/json_codec.hpp"
#include "jira/meta_records.hpp"
#include "jira/records.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

template <class T> void roundTrip(const quorvex::Json& parsed) {
    T value{};
    if (quorvex::jira::FromJson(parsed, value)) {
        (void)quorvex::EncodeJSON(quorvex::jira::ToJson(value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvex::jira;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parsed once as the client parses every answer, then read as each record.
    auto parsed = quorvex::DecodeJSON(text);
    if (!parsed) {
        return 0;
    }
    const quorvex::Json& j = *parsed;
    roundTrip<Issue>(j);
    roundTrip<SearchIssues>(j);
    roundTrip<CreateIssueResponse>(j);
    roundTrip<JiraResponse>(j);
    roundTrip<Comments>(j);
    roundTrip<std::vector<RemoteLink>>(j);
    roundTrip<TransitionResponse>(j);
    roundTrip<CloudIssueChangelog>(j);
    roundTrip<std::vector<Attachment>>(j);
    roundTrip<SDRequest>(j);
    roundTrip<sdCommentResult>(j);
    roundTrip<MetaIssueTypes>(j);
    roundTrip<EditMetaIssue>(j);
    roundTrip<CloudPageOfCreateMetaIssueTypeWithField>(j);
    return 0;
}

/*
 * Exercises SDHelperService, which maps a source issue's service desk request type to the target's
 * through a map keyed by request type id or name. Each fixture test builds the helper from a
 * config that names the same custom field on both servers. It then checks the mapped value, the
 * error text, or what was logged. The last test checks the static config check against a project's
 * list of request types.
 */
#include "config/config.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "sync/sd_helper_service.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace quorvex::sync {
namespace {

constexpr const char* kField = "customfield_10050";

class SDHelperServiceTest : public ::testing::Test {
protected:
    // meta is built from conf and settings before the body fills in the field names; the last
    // fixture test clears the target name afterwards and expects the helper to notice, so later
    // changes to conf reach the helper through meta.
    SDHelperServiceTest() : meta(conf, settings, nullptr, nullptr) {
        conf.serverFrom.customFields.requestType = kField;
        conf.serverTo.customFields.requestType = kField;
        source.Key = "SRC-1";
    }

    // Custom fields with only kField set, holding value as given, so each case decides what shape
    // the field has.
    static jira::CustomFields holding(Json value) { return {{kField, std::move(value)}}; }

    config::Config conf;
    config::Settings settings;
    run::SyncMeta meta;
    // Keys are source request type ids or names, values the target's: id 21 maps to 31, and the
    // name Get IT help maps to Help.
    std::map<std::string, std::string> requestTypes = {{"21", "31"}, {"Get IT help", "Help"}};
    // Declared after meta and requestTypes, which it is built from; member declaration order sets
    // initialization order.
    SDHelperService helper{meta, requestTypes};
    jira::Issue source;
};

TEST_F(SDHelperServiceTest, TargetRequestTypeOfTheSourcesRequestType) {
    const Json type = {{"requestType", {{"id", "21"}, {"name", "Get IT help"}}}};

    struct Case {
        const char* name;
        jira::CustomFields fields;
        const char* key;
        std::string want; // the mapped value, or the error text
        bool ok;
    } cases[] = {
        {"by id", holding(type), "id", "31", true},
        {"by name", holding(type), "name", "Help", true},
        {"not mapped",
         holding({{"requestType", {{"id", "29"}}}}),
         "id",
         "Unable to find the request type of mapping \"29\"",
         false},
        {"no custom fields",
         {},
         "id",
         "Unable to fetch the source request type from \"SRC-1\": customFields is required to "
         "fetch request type fields from issue.",
         false},
        {"field holds no object",
         holding("Get IT help"),
         "id",
         "Unable to fetch the source request type from \"SRC-1\": custom field value empty for - "
         "customfield_10050: Root value cannot be converted to MarshalMap",
         false},
        {"request type without the key",
         holding({{"requestType", {{"name", "Get IT help"}}}}),
         "id",
         "Unable to fetch the source request type from \"SRC-1\": unable to find field: id from "
         "request type.: \"id\" is not set",
         false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c.key picks which member of the requestType object is looked up in requestTypes: by id,
        // 21 gives 31; by name, Get IT help gives Help.
        auto target = helper.GetTargetRequestType(source, c.fields, c.key);
        ASSERT_EQ(target.has_value(), c.ok);
        // want holds the mapped value on success and the error text otherwise, so one comparison
        // covers both outcomes.
        EXPECT_EQ(c.ok ? *target : target.error().text(), c.want);
    }
}

TEST_F(SDHelperServiceTest, NewIssueGetsTheMappedRequestTypeByName) {
    Json payload = {{"fields", {{"summary", "s"}}}};
    // The name Get IT help maps to Help, which is written under the target's field inside
    // payload's fields.
    ASSERT_TRUE(helper.SetRequestTypeToIssue(
        payload, source, holding({{"requestType", {{"name", "Get IT help"}}}})));
    EXPECT_EQ(payload["fields"][kField], "Help");

    // With no custom fields the source type can't be read, so creation is refused, naming the
    // issue key.
    auto refused = helper.SetRequestTypeToIssue(payload, source, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "Unable to fetch source request type. Skipping creation of issue: SRC-1");

    // With no target field configured the call still succeeds, leaves the payload exactly as it
    // was and only logs a warning.
    conf.serverTo.customFields.requestType.clear();
    Json untouched = {{"fields", Json::object()}};
    log::ScopedCapture capture;
    ASSERT_TRUE(helper.SetRequestTypeToIssue(untouched, source, {}));
    EXPECT_EQ(untouched, Json({{"fields", Json::object()}}));
    EXPECT_EQ(
        capture.Messages(),
        std::vector<std::string>{"Request types should be mapped to both source and target server "
                                 "configuration. Will not assign request type to SRC-1"});
}

TEST(VerifyConfigRequestTypes, EveryConfiguredTypeMustExist) {
    jira::ProjectRequestType page;
    // Two request types on the target project: 31 named Help and 32 named Plain.
    page.Values = {{"31", "Help", "", "2"}, {"32", "Plain", "", "2"}};

    struct Case {
        const char* name;
        std::map<std::string, std::string> section;
        const char* key;
        std::string logged; // empty when the section fits
    } cases[] = {
        {"ids", {{"help", "31"}, {"plain", "32"}}, "id", ""},
        {"names", {{"help", "Help"}}, "name", ""},
        {"ignored label", {{"help", "31"}, {"other", "_ignore_"}}, "id", ""},
        {"letter case counts",
         {{"help", "help"}, {"x", "39"}},
         "name",
         "The Request Types: [help, 39] in the config does not match the existing request types "
         "for Target System project (TGT). Here is what is configured on the project: Help(31), "
         "Plain(32)"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::ScopedCapture capture;
        // key says whether section values are compared with ids or names. Values of _ignore_ are
        // skipped. Names compare case-sensitively, so help fails against Help, and both help and
        // 39 are listed in one message followed by the project's own types.
        const bool fits = SDHelperService::VerifyConfigRequestTypes(
            page, c.section, c.key, "Target System", "TGT");
        // A section fits exactly when nothing was logged.
        EXPECT_EQ(fits, c.logged.empty());
        EXPECT_EQ(capture.Messages(),
                  c.logged.empty() ? std::vector<std::string>{}
                                   : std::vector<std::string>{c.logged});
    }
}

} // namespace
} // namespace quorvex::sync

// Custom fields by type, components and security levels on create and edit, the change log
// they leave, their create metadata, and versions created with their dates.
#include "sim_test_util.hpp"

namespace quorvex::jirasim::testing {
namespace {

// Prefix of every custom field's schema "custom" value. Appending a kind such as "select" gives
// the full type string the site matches on.
const std::string kType = "com.atlassian.jira.plugin.system.customfieldtypes:";

// Builds a custom field definition whose schema type is "string" and whose custom type is kType
// plus the given kind.
Json customField(const std::string& id, const std::string& name, const std::string& type) {
    return {{"id", id}, {"name", name}, {"schema", {{"type", "string"}, {"custom", kType + type}}}};
}

// A Cloud site whose project has a custom field of each of Jira's own kinds, two
// components, two security levels and a released version.
Json fieldsSeed() {
    // The order matters: fields[4], [5] and [6] are the select, multiselect and cascading select
    // fields that get allowed values below.
    Json fields = Json::array({customField("customfield_1", "Short", "textfield"),
                               customField("customfield_2", "Long", "textarea"),
                               customField("customfield_3", "When", "datetime"),
                               customField("customfield_4", "Day", "datepicker"),
                               customField("customfield_5", "Level", "select"),
                               customField("customfield_6", "Tags", "multiselect"),
                               customField("customfield_7", "Region", "cascadingselect")});
    // Option 10 has a numeric id while "11" is a string. The tests expect each id back in the form
    // it was seeded.
    fields[4]["allowedValues"] = Json::parse(R"([{"id": 10, "value": "Low"},
                                                 {"id": "11", "value": "High"}])");
    fields[5]["allowedValues"] = Json::parse(R"([{"id": "20", "value": "A"},
                                                 {"id": "21", "value": "B"}])");
    // One cascading parent, EU, with the children DE and FR. A child outside this list is refused.
    fields[6]["allowedValues"] = Json::parse(R"([{"id": "30", "value": "EU",
        "children": [{"id": "31", "value": "DE"}, {"id": "32", "value": "FR"}]}])");
    // A cloud-flavoured seed with one user, whose password serves as the API token. Project CLD
    // has two components, two security levels, a released version 1.0 and a single Task, CLD-1.
    return {
        {"flavour", "cloud"},
        {"users",
         {{{"accountId", "5b10a2844c20165700ede21g"},
           {"displayName", "Alice Adams"},
           {"emailAddress", "alice@example.com"},
           {"password", "api-token-1"}}}},
        {"securityLevels",
         {{{"id", "10100"}, {"name", "Internal"}}, {{"id", "10101"}, {"name", "Confidential"}}}},
        {"fields", fields},
        {"projects",
         {{{"key", "CLD"},
           {"components", {"Backend", "Frontend"}},
           {"versions", {{{"name", "1.0"}, {"releaseDate", "2024-03-05"}}}}}}},
        {"issues", {{{"key", "CLD-1"}, {"issuetype", "Task"}, {"summary", "One"}}}}};
}

class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = StartSite(fieldsSeed());
        client = ClientFor(*site);
    }

    // Edits CLD-1 through the v3 API. Success is 204; a refusal is 400 with errors keyed by field
    // id.
    httplib::Result edit(const Json& fields) {
        return client->Put(Path(*site, "/rest/api/3/issue/CLD-1").c_str(),
                           Json{{"fields", fields}}.dump(),
                           "application/json");
    }

    // Creates a version through the v3 API. Success is 201 and the body carries the new version's
    // id.
    httplib::Result postVersion(const Json& body) {
        return client->Post(
            Path(*site, "/rest/api/3/version").c_str(), body.dump(), "application/json");
    }

    std::unique_ptr<Site> site;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(FieldsTest, CustomFieldsTakeWhatTheirTypeTakes) {
    // 255 two-byte UTF-8 sequences, which make 510 bytes. The text field's limit of 255 counts
    // characters, so this value must be accepted while 256 one-byte characters are refused.
    std::string twoByteChars;
    for (int i = 0; i < 255; ++i) {
        twoByteChars += "\xc3\xa9";
    }

    struct Case {
        const char* name;
        const char* field;
        Json value;
        // A null here means the site must refuse the value. In that case `error` is the exact
        // message expected under the field's id.
        Json stored; // null: refused
        const char* error;
    } cases[] = {
        {"255 characters, 510 bytes", "customfield_1", twoByteChars, twoByteChars, ""},
        {"256 characters",
         "customfield_1",
         std::string(256, 'x'),
         nullptr,
         "The entered text is too long. It exceeds the allowed limit of 255 characters."},
        {"number in a text field",
         "customfield_1",
         42,
         nullptr,
         "Operation value must be a string"},
        {"long textarea", "customfield_2", std::string(300, 'y'), std::string(300, 'y'), ""},
        {"date and time",
         "customfield_3",
         "2024-03-05T14:07:09.123+0100",
         "2024-03-05T14:07:09.123+0100",
         ""},
        {"date and time without zone",
         "customfield_3",
         "2024-03-05T14:07:09",
         nullptr,
         "Invalid date format. Please enter the date in the format "
         "\"yyyy-MM-dd'T'HH:mm:ss.SSSZ\"."},
        {"date", "customfield_4", "2024-03-05", "2024-03-05", ""},
        {"date in the user's form",
         "customfield_4",
         "05/Mar/24",
         nullptr,
         "Invalid date format. Please enter the date in the format \"yyyy-MM-dd\"."},
        {"option by value",
         "customfield_5",
         {{"value", "High"}},
         {{"id", "11"}, {"value", "High"}},
         ""},
        {"option by numeric id",
         "customfield_5",
         {{"id", "10"}},
         {{"id", 10}, {"value", "Low"}},
         ""},
        {"option as bare text",
         "customfield_5",
         "High",
         nullptr,
         "Could not find valid 'id' or 'value' in the Parent Option object."},
        {"options",
         "customfield_6",
         {{{"value", "A"}}, {{"id", "21"}}},
         {{{"id", "20"}, {"value", "A"}}, {{"id", "21"}, {"value", "B"}}},
         ""},
        {"options not in a list",
         "customfield_6",
         {{"value", "A"}},
         nullptr,
         "data was not an array"},
        {"parent and child",
         "customfield_7",
         {{"value", "EU"}, {"child", {{"value", "DE"}}}},
         {{"id", "30"}, {"value", "EU"}, {"child", {{"id", "31"}, {"value", "DE"}}}},
         ""},
        {"child of no parent",
         "customfield_7",
         {{"value", "EU"}, {"child", {{"value", "US"}}}},
         nullptr,
         "Option value 'US' is not valid"},
    };

    // All cases edit the same issue in turn. An accepted value stays until a later case replaces
    // it, and a refused one leaves the previous value in place.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto r = edit({{tc.field, tc.value}});
        Json stored = site->Issue("CLD-1").value()["fields"][tc.field];
        if (tc.stored.is_null()) {
            ASSERT_EQ(r->status, 400);
            EXPECT_EQ(BodyOf(r)["errors"][tc.field], tc.error);
            continue;
        }
        ASSERT_EQ(r->status, 204) << r->body;
        // The `self` links are removed from an option object, from each option of a list, and from
        // a cascading child, because the expected values carry no `self`.
        if (stored.is_object()) {
            stored.erase("self");
        }
        // For a stored value that is not an array, the loop walks an empty temporary array and
        // does nothing.
        for (auto& option : stored.is_array() ? stored : Json::array()) {
            option.erase("self");
        }
        if (stored.contains("child")) {
            stored["child"].erase("self");
        }
        EXPECT_EQ(stored, tc.stored);
    }
}

TEST_F(FieldsTest, EditsOfComponentsSecurityAndCustomFieldsAreInTheChangeLog) {
    // The first edit sets four fields that start empty, so it writes four items with null "from"
    // values.
    ASSERT_EQ(edit({{"components", {{{"name", "Backend"}}}},
                    {"security", {{"name", "Internal"}}},
                    {"customfield_5", {{"value", "High"}}},
                    {"customfield_1", "text"}})
                  ->status,
              204);
    // The second edit swaps the component and clears security. customfield_5 is given its current
    // value, so it adds no item, which leaves three items.
    ASSERT_EQ(edit({{"components", {{{"name", "Frontend"}}}},
                    {"security", nullptr},
                    {"customfield_5", {{"value", "High"}}}})
                  ->status,
              204);
    // The same values again change nothing and leave no entry.
    ASSERT_EQ(edit({{"components", {{{"name", "Frontend"}}}}, {"customfield_1", "text"}})->status,
              204);
    // Two entries are expected: the third edit repeats existing values and must leave none.
    auto log = site->Changelog("CLD-1");
    ASSERT_EQ(log.size(), 2u);
    // Text custom fields log only strings, so their to is null. Option fields log the option id as
    // "to" and its value as "toString".
    Json first = Json::parse(R"([
      {"field":"Component","fieldId":"components","fieldtype":"jira","from":null,"fromString":null,"to":"ID_B","toString":"Backend"},
      {"field":"security","fieldId":"security","fieldtype":"jira","from":null,"fromString":null,"to":"10100","toString":"Internal"},
      {"field":"Short","fieldId":"customfield_1","fieldtype":"custom","from":null,"fromString":null,"to":null,"toString":"text"},
      {"field":"Level","fieldId":"customfield_5","fieldtype":"custom","from":null,"fromString":null,"to":"11","toString":"High"}])");
    // A component's id is not known ahead, so it is read from the log. It then replaces the ID_B
    // placeholder in the expected items.
    const std::string backend = log[0]["items"][0]["to"];
    first[0]["to"] = backend;
    EXPECT_EQ(log[0]["items"], first);
    const Json second = log[1]["items"];
    // The three items are Backend removed (from its id), Frontend added, and security cleared from
    // Internal to null.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0]["from"], backend);
    EXPECT_EQ(second[1]["toString"], "Frontend");
    EXPECT_EQ(second[2]["fromString"], "Internal");
    EXPECT_TRUE(second[2]["to"].is_null());
    // A security level name that the seed lacks is refused with 400.
    EXPECT_EQ(edit({{"security", {{"name", "Secret"}}}})->status, 400);
}

TEST_F(FieldsTest, CreateMetaCarriesTypesAndAllowedValues) {
    // Create metadata for issue type 10002 of project CLD. The fields are indexed by key because
    // their order is not checked.
    Json page = BodyOf(client->Get(
        Path(*site, "/rest/api/3/issue/createmeta/CLD/issuetypes/10002?maxResults=50").c_str()));
    std::map<std::string, Json> byKey;
    for (const auto& f : page["fields"]) {
        byKey[f["key"]] = f;
    }
    EXPECT_EQ(byKey["customfield_7"]["schema"]["custom"], kType + "cascadingselect");
    EXPECT_EQ(byKey["customfield_7"]["allowedValues"][0]["children"][1]["value"], "FR");
    // The numeric option id 10 comes back as a number, as it was seeded.
    EXPECT_EQ(byKey["customfield_5"]["allowedValues"][0]["id"], 10);
    EXPECT_EQ(byKey["security"]["allowedValues"].size(), 2u);
    EXPECT_EQ(byKey["components"]["allowedValues"].size(), 2u);
}

TEST_F(FieldsTest, VersionsAreCreatedWithTheirDates) {
    // The seeded version lists its ISO release date together with the user form dd/Mon/yy.
    Json listed = BodyOf(client->Get(Path(*site, "/rest/api/3/project/CLD/versions").c_str()))[0];
    EXPECT_EQ(listed["releaseDate"], "2024-03-05");
    EXPECT_EQ(listed["userReleaseDate"], "05/Mar/24");

    struct Case {
        const char* name;
        Json body;
        int status;
        // The release date expected when the version is read back. It is empty for cases the site
        // refuses.
        const char* releaseDate; // as read back
    } cases[] = {
        {"release and start date",
         {{"project", "CLD"},
          {"name", "2.0"},
          {"releaseDate", "2024-06-01"},
          {"startDate", "2024-04-01"},
          {"description", "Summer"}},
         201,
         "2024-06-01"},
        {"user release date",
         {{"project", "CLD"}, {"name", "2.1"}, {"userReleaseDate", "07/Jul/24"}},
         201,
         "2024-07-07"},
        {"both release dates",
         {{"project", "CLD"},
          {"name", "2.2"},
          {"releaseDate", "2024-06-01"},
          {"userReleaseDate", "01/Jun/24"}},
         400,
         ""},
        {"release date in the user's form",
         {{"project", "CLD"}, {"name", "2.3"}, {"releaseDate", "01/Jun/24"}},
         400,
         ""},
    };

    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto r = postVersion(tc.body);
        ASSERT_EQ(r->status, tc.status) << r->body;
        if (tc.status == 201) {
            Json created = BodyOf(r);
            Json read = BodyOf(client->Get(
                Path(*site, "/rest/api/3/version/" + created["id"].get<std::string>()).c_str()));
            EXPECT_EQ(read["releaseDate"], tc.releaseDate);
            EXPECT_EQ(read["name"], tc.body["name"]);
            // value("description", "") treats a missing description as empty on both sides, so
            // cases without one still compare equal.
            EXPECT_EQ(read.value("description", ""), tc.body.value("description", ""));
        }
    }
    // The seeded 1.0 plus the two versions created by accepted cases give 3. Refused requests must
    // add nothing.
    EXPECT_EQ(BodyOf(client->Get(Path(*site, "/rest/api/3/project/CLD/versions").c_str())).size(),
              3u);
}

} // namespace
} // namespace quorvex::jirasim::testing

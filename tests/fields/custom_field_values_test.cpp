/*
 * Tests how custom field values from a source issue are turned into text, how text is cut to a
 * byte limit without splitting UTF-8 characters, how configured defaults are read, and how a
 * default is matched against a field's allowed options. The tests are table-driven and run each
 * case under SCOPED_TRACE. They check both the returned value and the notes collected in a Notes
 * list. texts flattens those notes into strings with a level prefix, so that the level and the
 * wording are compared together and in order.
 */
#include "fields/custom_field_values.hpp"
#include "jira/meta_records.hpp"

#include <gtest/gtest.h>

namespace quorvex::fields {
namespace {

using log::Level;

// Any level other than Warning is printed as "info: ", so a note of some third level would still
// compare as info.
std::vector<std::string> texts(const Notes& notes) {
    std::vector<std::string> out;
    for (const Note& note : notes) {
        out.push_back((note.level == Level::Warning ? "warning: " : "info: ") + note.text);
    }
    return out;
}

TEST(ConvertSourceValue, TurnsOptionsAndTextsIntoText) {
    struct Case {
        const char* name;
        std::string_view type;
        Json value;
        std::optional<std::string> want;
        // mappedAs is only compared when a value comes back; a want of nullopt means the
        // conversion returns nothing.
        std::string_view mappedAs;
        std::vector<std::string> notes;
    };

    // The type names are copied into std::string so that the expected notes below can append them
    // with operator+.
    const std::string select(kSelect);
    const std::string multi(kMultiSelect);
    const std::string cascading(kCascadingSelect);
    const std::string area(kTextArea);
    // Empty input is handled per type: an empty select returns nothing and gives two warnings, and
    // an empty multi-select returns an empty text. An empty text area returns nothing and only
    // logs "null". A text field is not converted at all and leaves no note.
    const Case cases[] = {
        {"a select's option",
         kSelect,
         Json{{"value", "High"}, {"id", "1"}},
         "High",
         "textfield/textarea",
         {"info: f value - High. custom field type - " + select}},
        {"an empty select",
         kSelect,
         Json(),
         std::nullopt,
         "",
         {"warning: Root value cannot be converted to MarshalMap",
          "warning: custom field value empty for - f"}},
        {"a select option without a text value",
         kSelect,
         Json{{"value", 3}},
         std::nullopt,
         "",
         {"warning: \"value\" is expected to be a string"}},
        {"a multi-select's options, joined; an option without a value left out",
         kMultiSelect,
         Json::array({Json{{"value", "A"}}, Json{{"id", "9"}}, Json{{"value", "B"}}}),
         "A, B",
         "textfield/textarea",
         {"info: \"value\" is not set", "info: f value - [A B]. custom field type - " + multi}},
        {"an empty multi-select",
         kMultiSelect,
         Json(),
         "",
         "textfield/textarea",
         {"info: f value - []. custom field type - " + multi}},
        {"a cascading select with its child",
         kCascadingSelect,
         Json{{"value", "EU"}, {"child", {{"value", "DE"}}}},
         "EU - DE",
         "textfield/textarea",
         {"info: f parent value - EU. child value - DE. custom field type - " + cascading}},
        {"a cascading select without a child",
         kCascadingSelect,
         Json{{"value", "EU"}},
         "EU",
         "textfield/textarea",
         {"info: \"child\" is not set",
          "info: f parent value - EU. child value - . custom field type - " + cascading}},
        {"a text area's text",
         kTextArea,
         Json("two\nlines"),
         "two\nlines",
         "textarea",
         {"info: f value - two\nlines. custom field type - " + area}},
        {"an empty text area",
         kTextArea,
         Json(),
         std::nullopt,
         "",
         {"info: f value - null. custom field type - " + area}},
        {"a text area holding no text",
         kTextArea,
         Json(7),
         std::nullopt,
         "",
         {"info: f value - 7. custom field type - " + area,
          "info: custom field (f) value is not a text; it is not synced"}},
        {"a type that is not converted", kTextField, Json("x"), std::nullopt, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notes notes;
        const auto converted = ConvertSourceValue(c.type, "f", c.value, notes);
        // ASSERT stops the case when presence differs, so that *c.want is never dereferenced when
        // it is empty.
        ASSERT_EQ(converted.has_value(), c.want.has_value());
        if (converted) {
            EXPECT_EQ(converted->text, *c.want);
            EXPECT_EQ(converted->mappedAs, c.mappedAs);
        }
        EXPECT_EQ(texts(notes), c.notes);
    }
}

TEST(CutText, KeepsWholeUTF8Characters) {
    struct Case {
        std::string text;
        size_t limit;
        std::string want;
    };

    // Each expected result ends on a character boundary. Limit 3 on "ab" plus a two-byte character
    // would end inside that character, so only "ab" is kept. A three-byte character under limit 2
    // leaves nothing.
    const Case cases[] = {
        {"short", 255, "short"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA4", 3, "ab"}, // "ä" would be cut in half
        {"a\xE2\x82\xAC"
         "b",
         4,
         "a\xE2\x82\xAC"}, // "€" fits whole
        {"\xE2\x82\xAC", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CutText(c.text, c.limit), c.want);
    }
}

// Strings come back lowercased and integers in decimal, while floats and booleans give an empty
// text. TextDefault turns integer 200 into the string "200" but keeps a string's case.
TEST(DefaultText, ReadsTextsInLowerCaseAndIntegersInDecimal) {
    EXPECT_EQ(DefaultText(Json("High")), "high");
    EXPECT_EQ(DefaultText(Json(200)), "200");
    EXPECT_EQ(DefaultText(Json(2.5)), "");
    EXPECT_EQ(DefaultText(Json(true)), "");
    EXPECT_EQ(TextDefault(Json(200)), Json("200"));
    EXPECT_EQ(TextDefault(Json("As Is")), Json("As Is"));
}

TEST(ChooseAllowedValue, FindsTheOptionByValueOrId) {
    // A null id leaves the allowed value's ID unset, which the last part of this test relies on.
    auto allowed = [](Json id, std::string value) {
        jira::AllowedValue v;
        if (!id.is_null()) {
            v.ID = std::move(id);
        }
        v.Value = std::move(value);
        return v;
    };
    jira::MetaIssueField field;
    // The ids mix strings with the integer 200, so this test shows a wanted text of "200" matching
    // an integer id.
    field.AllowedValues = {allowed("100", "Low"), allowed(200, "Yes"), allowed("101", "High")};

    struct Case {
        const char* wanted;
        std::optional<Json> want;
    };

    // "high" matches Value without regard to case and returns {"value":"High"} in the stored case.
    // "101" and "200" match by id and return the id as a string, even though 200 is stored as an
    // integer.
    const Case cases[] = {
        {"high", Json{{"value", "High"}}},
        {"101", Json{{"id", "101"}}},
        {"200", Json{{"id", "200"}}},
        {"none", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        Notes notes;
        EXPECT_EQ(ChooseAllowedValue(field, "customfield_1", c.wanted, notes), c.want);
        // A match leaves no note and a miss leaves exactly one, as the next check shows for
        // "none".
        EXPECT_EQ(notes.empty(), c.want.has_value());
    }

    Notes notes;
    EXPECT_EQ(ChooseAllowedValue(field, "customfield_1", "none", notes), std::nullopt);
    EXPECT_EQ(texts(notes),
              std::vector<std::string>{
                  "info: the default value (none) in the config was not found in the allowed "
                  "values [{\"id\":\"100\",\"value\":\"Low\"},{\"id\":200,\"value\":\"Yes\"},"
                  "{\"id\":\"101\",\"value\":\"High\"}]"});

    // A value without an id ends the search, even before a match further on.
    field.AllowedValues.insert(field.AllowedValues.begin() + 1, allowed(Json(), "Odd"));
    // Cleared so that only the note from the search below is compared.
    notes.clear();
    // "Odd" now sits at index 1 with no id, ahead of "High" at index 3, so the search gives up
    // before it reaches the match.
    EXPECT_EQ(ChooseAllowedValue(field, "customfield_1", "high", notes), std::nullopt);
    EXPECT_EQ(texts(notes),
              std::vector<std::string>{"info: Could not retrieve allowedValue ID property of "
                                       "custom field - customfield_1"});
}

} // namespace
} // namespace quorvex::fields

#include "content/comment_body.hpp"

#include "core/jira_time.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"

namespace quorvex::content {
namespace {

constexpr std::string_view kLastUpdate = "Last Update - ";
constexpr size_t kStampLength = 21;

// Bytes of the UTF-8 character at the start of text; a byte that starts no valid sequence
// counts as one character of its own.
size_t characterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    const size_t length = lead < 0x80         ? 1
                          : lead >> 5 == 0x6  ? 2
                          : lead >> 4 == 0xE  ? 3
                          : lead >> 3 == 0x1E ? 4
                                              : 1;
    if (length > text.size()) {
        return 1;
    }
    for (size_t n = 1; n < length; ++n) {
        if ((static_cast<unsigned char>(text[n]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

// text without its first count characters (or empty when it has fewer).
std::string_view skipCharacters(std::string_view text, size_t count) {
    for (; count > 0 && !text.empty(); --count) {
        text.remove_prefix(characterLength(text));
    }
    return text;
}

// The wall time of text, or the zero time after logging why it could not be read.
WallTime loggedCommentTime(std::string_view text) {
    auto time = readCommentTime(text);
    if (!time) {
        log::Info(Sprintf("Date Time Parse Error: %s", time.error()));
        return kZeroWallTime;
    }
    return *time;
}

} // namespace

std::string_view copyMarkerWord(ReceivingSide side) {
    return side == ReceivingSide::TO ? kCommentIDWord : kCommentToIDWord;
}

std::string_view ownMarkerWord(ReceivingSide side) {
    return side == ReceivingSide::TO ? kCommentToIDWord : kCommentIDWord;
}

std::string commentMarker(std::string_view word, std::string_view id) {
    return Sprintf("[%s-%s]", word, id);
}

Result<WallTime> readCommentTime(std::string_view text) {
    auto time = Time::Parse(text);
    if (!time) {
        return Fail(time.error());
    }
    return ToWallTime(time->UTC(), time->Offset());
}

std::string
copyBody(const jira::Comment& comment, std::string_view markerWord, std::string_view text) {
    const WallTime created = loggedCommentTime(comment.Created);
    const WallTime updated = loggedCommentTime(comment.Updated);
    return Sprintf("commented by %s - %s [%s-%s] Last Update -  %s \n\n %s",
                   comment.Author.Name,
                   HumanShortTime(created),
                   markerWord,
                   comment.ID,
                   HumanLongTime(updated),
                   text);
}

std::string createCommentBody(const jira::Comment& comment, std::string_view markerWord) {
    return copyBody(comment, markerWord, comment.Body);
}

std::optional<std::string> commentStamp(std::string_view body) {
    const size_t at = body.find(kLastUpdate);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The header puts two blanks after the dash; the stamp starts past the second.
    std::string_view rest = skipCharacters(body.substr(at + kLastUpdate.size()), 1);
    const std::string_view after = skipCharacters(rest, kStampLength);
    rest.remove_suffix(after.size());
    return std::string(TrimSpace(rest));
}

jira::SDComment GenerateComment(const jira::Comment& comment, jira::MarkupUpdater& markup) {
    jira::SDComment out;
    out.Body = markup.UpdateCommentMarkup(createCommentBody(comment, kCommentIDWord));
    out.Public = true;
    return out;
}

} // namespace quorvex::content

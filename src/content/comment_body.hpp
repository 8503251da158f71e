// The texts that tie a copied comment to the comment it was made from: the markers, the
// header of a copy with its times printed for people, the edit stamp read back out of a
// copy, and the body of a copy on a service desk request.
#pragma once

#include "content/receiving_side.hpp"
#include "core/human_time.hpp"
#include "jira/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::content {

// Copies on the target carry the source comment's id under this word...
inline constexpr std::string_view kCommentIDWord = "External-Comment-ID";
// ...and copies on the source the target comment's id under this one.
inline constexpr std::string_view kCommentToIDWord = "External-Comment-To-ID";

// The word the copies written to side carry.
std::string_view copyMarkerWord(ReceivingSide side);

// The word the copies made the other way carry: a comment read for side that holds it is
// itself a copy.
std::string_view ownMarkerWord(ReceivingSide side);

// "[word-id]". The closing bracket is part of every comparison, so the marker of comment 1
// is never found in a copy of comment 12.
std::string commentMarker(std::string_view word, std::string_view id);

// A comment time as Jira writes it, in the wall-clock time of the offset it carries; a
// text that cannot be read gives the error, and callers print the zero time.
Result<WallTime> readCommentTime(std::string_view text);

// The body of a copy: "commented by AUTHOR - CREATED [WORD-ID] Last Update -  UPDATED \n\n
// TEXT", with CREATED in the short and UPDATED in the long form. An unreadable time is logged
// ("Date Time Parse Error: %s") and printed as the zero time.
std::string
copyBody(const jira::Comment& comment, std::string_view markerWord, std::string_view text);

// The copy body of comment with its own text, not yet rewritten for the receiving site.
std::string createCommentBody(const jira::Comment& comment, std::string_view markerWord);

// The edit stamp of a copy: the long time that follows "Last Update - " and one more
// character, at most 21 characters, white space trimmed. Counted in characters, so a name
// with non-ASCII letters before it shifts nothing. None when the marker is missing.
std::optional<std::string> commentStamp(std::string_view body);

// The public service desk copy of comment, its whole body rewritten by markup.
jira::SDComment GenerateComment(const jira::Comment& comment, jira::MarkupUpdater& markup);

} // namespace quorvex::content

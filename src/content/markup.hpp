// Rewrites attachment references (!name|params!) in wiki markup so that they name the
// attachment by the file name it bears on the site the text is copied to.
#pragma once

#include "jira/records.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace quorvex::content {

// File name to attachment id of the issue a text comes from; a later attachment with the
// same file name replaces an earlier one.
using AttachmentMap = std::map<std::string, std::string, std::less<>>;

// 0: the text goes from the source site to the target site; 1: back to the source site.
inline constexpr int kSyncToTarget = 0;
inline constexpr int kSyncToSource = 1;

// Builds the attachment map from a list of attachment records that carry `Filename` and
// `ID` (the Jira and the service desk attachment records both do).
template <class Attachments> AttachmentMap BuildAttachmentMap(const Attachments& attachments) {
    AttachmentMap map;
    for (const auto& attachment : attachments) {
        map.insert_or_assign(attachment.Filename, attachment.ID);
    }
    return map;
}

// Returns text with every attachment reference rewritten for the given direction; names
// missing from the map stay as they are. Never fails.
std::string
updateTextMarkup(std::string_view text, const AttachmentMap& attachmentMap, int syncDirection);

// Rewrites the references of one issue's texts (its description, or comments copied with it).
class MarkupUpdater : public jira::MarkupUpdater {
public:
    MarkupUpdater(const jira::IssueFields* fields,
                  content::AttachmentMap attachmentMap,
                  int syncDirection)
        : Fields(fields), AttachmentMap(std::move(attachmentMap)), SyncDirection(syncDirection) {}

    std::string UpdateCommentMarkup(const std::string& comment) override;
    std::string UpdateDescriptionMarkup() override;

    const jira::IssueFields* Fields;
    content::AttachmentMap AttachmentMap;
    int SyncDirection;
};

} // namespace quorvex::content

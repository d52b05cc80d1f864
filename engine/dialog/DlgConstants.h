#pragma once

#include "dialog/text/DialogUtils.h"

// Texts of the node-graph dialogs: the line markers (the ones DialogUtils defines) and the pieces of a data
// tag.
struct DlgConstants {
    static constexpr const char* strDirCommentBeg = DialogUtils::kDirectorCommentBegin;
    static constexpr const char* strDirCommentEnd = DialogUtils::kDirectorCommentEnd;
    static constexpr const char* strActingCommandBeg = DialogUtils::kActingCommandBegin;
    static constexpr const char* strActingCommandEnd = DialogUtils::kActingCommandEnd;
    static constexpr const char* strTagBeg = DialogUtils::kTagBegin;
    static constexpr const char* strTagEnd = DialogUtils::kTagEnd;
    static constexpr const char* strAttrDelim = DialogUtils::kTagDelimiter;
    static constexpr char strAttrID[] = "id";
    static constexpr char strAttrGUID[] = "guid";
};

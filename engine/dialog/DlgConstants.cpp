#include "dialog/DlgConstants.h"

#include "dialog/text/DialogUtils.h"

namespace DlgConstants {

// The line markers are the ones the dialog text utilities define.

const String strActingCommandBeg(DialogUtils::kActingCommandBegin);
const String strActingCommandEnd(DialogUtils::kActingCommandEnd);
const String strKeywordChoice("Choice:");
const String strKeywordPreChoice("Pre Choice:");
const String strKeywordPostChoice("Post Choice:");
const String strKeywordCase("Case:");
const String strKeywordElement("Element:");
const String strKeywordChain("Chain:");
const String strPropertyKeyDisplay("Choice Display Text");
const String strPropertyKeyIcon("Choice Icon");
const String strDlgTextTargetMode("VHMode");
const String strTagBeg(DialogUtils::kTagBegin);
const String strTagEnd(DialogUtils::kTagEnd);
const String strAttrDelim(DialogUtils::kTagDelimiter);
const String strAttrID("id");
const String strAttrGUID("guid");
const String strDirCommentBeg(DialogUtils::kDirectorCommentBegin);
const String strDirCommentEnd(DialogUtils::kDirectorCommentEnd);
const String strAliasAC("alias");
const String strCopyFrom("copy_from");
const String strTextPaddingOrgNode("\n\n");
const String strKeywordEnd("END");
const String strKeywordEndConditional("END Conditional");
const String strKeywordEndSequence("END Sequence");
const String strKeywordEndParallel("END Parallel");
const String strKeywordEndChoices("END Choices");
const String strKeywordChoices("Choices:");
const String strKeywordConditional("Conditional:");
const String strKeywordExchange("Exchange:");
const String strKeywordFolder("Folder:");
const String strKeywordSequence("Sequence:");
const String strKeywordParallel("Parallel:");
const String strKeywordStart("Start:");
const String strKeywordText("Text:");
const String strKeywordNotes("Notes:");
const String strKeywordDisplay("Display:");
const String strKeywordIcon("Icon:");
const String strPropertyKeyChoiceDefault("Choice - Default");
const String strPropertyKeyDisplayID("Display ID");

}  // namespace DlgConstants

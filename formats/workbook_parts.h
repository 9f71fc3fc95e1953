// How a workbook's parts find one another: the relationships parts, read by
// the workbook's reader and by its editor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook_error.h"

namespace workbook {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // a part name, resolved
};

// The folder of a part, with its trailing '/': "xl/" of "xl/workbook.xml".
std::string_view folderOf(std::string_view part);

// A relationship's target as a part name: relative to the source's folder
// unless it starts with '/'; "." and ".." segments resolved.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target);

// The relationships of `part` (named for messages), whose text is `xmlText`,
// their targets resolved from `sourceFolder`; external ones left out.
WorkbookResult<std::vector<Relationship>> parseRelationships(const std::string& part, std::string_view xmlText,
                                                            std::string_view sourceFolder);

// The relationships part of `part`: "xl/_rels/workbook.xml.rels" of "xl/workbook.xml".
std::string relationshipsPartOf(std::string_view part);

}  // namespace workbook

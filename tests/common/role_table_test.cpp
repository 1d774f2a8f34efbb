#include "common/role_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

TEST(RoleTable, RowsStandInRoleOrderWithTheirMenuItemsOneBelowTheOther) {
  for (int i = 0; i < kRoleCount; ++i) {
    const RoleInfo& info = roleInfo(static_cast<Role>(i));
    EXPECT_EQ(info.role, static_cast<Role>(i));
    EXPECT_EQ(info.menuRow, 10 + i);
    EXPECT_EQ(info.shownFileName.size(), 12u) << info.shownFileName;
  }
}

// Each form's rows follow one another within the frame's free area, and
// every label fits between the dot band's start and column 26.
TEST(RoleTable, FormRowsAreConsecutiveAndLabelsFitTheBand) {
  for (const RoleInfo& info : roleTable) {
    SCOPED_TRACE(info.formTitle);
    ASSERT_FALSE(info.fields.empty());
    EXPECT_GE(info.fields.front().row, 6);
    EXPECT_LE(info.fields.back().row, info.sampleNotice ? 16 : 18);
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
      EXPECT_EQ(info.fields[i].row, info.fields.front().row + static_cast<int>(i));
      EXPECT_GE(info.fields[i].label.size(), 4u);
      EXPECT_LE(info.fields[i].label.size(), 21u);
    }
    // The prompt after the form stands below its rows and the sample notice.
    if (info.afterFormPrompt) {
      EXPECT_GT(info.afterFormPrompt->row, std::max(info.fields.back().row, info.sampleNotice ? 17 : 0));
    }
  }
}

// The file holds exactly the answers the form asks, each once, and every
// label fits the file's label width.
TEST(RoleTable, TheFileWritesEveryAnswerTheFormAsks) {
  for (const RoleInfo& info : roleTable) {
    SCOPED_TRACE(info.formTitle);
    std::multiset<AnswerField> asked;
    std::multiset<AnswerField> written;
    for (const FormField& field : info.fields) asked.insert(field.field);
    for (const FileField& line : info.fileFields) {
      written.insert(line.field);
      EXPECT_LE(line.label.size(), static_cast<std::size_t>(info.fileLabelWidth)) << line.label.view();
    }
    EXPECT_EQ(asked, written);
    EXPECT_EQ(std::set<AnswerField>(asked.begin(), asked.end()).size(), asked.size());
  }
}

}  // namespace

#include "forms/role_form.h"

#include "appfile/application_writer.h"
#include "common/colors.h"
#include "common/key_prompt.h"
#include "forms/field_row.h"
#include "forms/form_frame.h"

// An answer is the line the editor gives; the file and its reader count on
// no more.
static_assert(kAnswerLength == Console::kLineCapacity);

namespace RoleForm {

void draw(Console& console, Role role) {
  const RoleInfo& info = roleInfo(role);
  for (const FormField& field : info.fields) FieldRow::draw(console, field.row, field.label.view());
  FormFrame::drawRoleTitle(console, info.formTitle);
  if (info.sampleNotice) FormFrame::drawSampleNotice(console);
}

void capture(Console& console, OutputFile& file, Role role, Answers& answers) {
  const RoleInfo& info = roleInfo(role);
  ApplicationWriter::create(file, role);
  // One colour for every answer of the form.
  console.setColor(info.inputColor, kBlack);
  for (const FormField& field : info.fields) {
    console.moveTo(field.row, FieldRow::kAnswerCol);
    console.setCursorVisible(false);
    const std::string& start = answers[field.field];
    // The view points into the very string assigned here. The assignment happens only once
    // readAnswer has returned, so the starting text stays valid during editing.
    answers[field.field] = console.readAnswer(std::string_view(start).substr(0, FieldRow::kAnswerRoom));
  }
  ApplicationWriter::write(file, role, answers);
  if (const auto& prompt = info.afterFormPrompt) {
    KeyPrompt::run(console, *prompt);
  }
}

}  // namespace RoleForm

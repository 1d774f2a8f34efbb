#pragma once
// An application in an inbox as a session leaves it: written by the writer
// through the output file, under an inbox name of a time and random part
// the test chooses, so that listings come out in a known order.

#include <string>
#include <string_view>

#include "appfile/application_writer.h"
#include "common/answers.h"
#include "console/output_file.h"

// `stampAndRandom` as "20261224T235959Z-K3F9QA"; the file's path.
inline std::string placeApplication(const std::string& inbox, const std::string& stampAndRandom, Role role,
                                    const Answers& answers) {
  const std::string name = stampAndRandom + "-" + std::string(roleInfo(role).fileName);
  OutputFile file(inbox, [&](std::string_view) { return name; });
  ApplicationWriter::create(file, role);
  ApplicationWriter::write(file, role, answers);
  return inbox + "/" + name;
}

// The answers of one applicant: a handle and why.
inline Answers answersWithHandle(std::string handle, std::string whyJoin = "the ANSi") {
  Answers answers;
  answers[AnswerField::Handle] = std::move(handle);
  answers[AnswerField::WhyJoin] = std::move(whyJoin);
  return answers;
}

// The update commands' argument values and the update records of settings rows and answers.

#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_args.h"
#include "update/command_records.h"

namespace quillory::update {
namespace {

using nlohmann::json;

dispatch::CommandCall json_call(std::string command, json arguments) {
  dispatch::CommandCall call;
  call.command = std::move(command);
  call.body.value = std::move(arguments);
  return call;
}

TEST(UpdateRecords, ArgumentValuesAreOneOfTheirList) {
  auto check = json_call("check_local_update", {{"source", "startup"}});
  EXPECT_EQ(dispatch::read_argument<UpdateCheckSource>(check, "source").error().text(),
            "invalid args `source` for command `check_local_update`: unknown variant `startup`, expected one of "
            "`launch`, `foreground`, `while_open`, `menu`, `card`, `required`");
  auto good = json_call("check_local_update", {{"source", "while_open"}});
  EXPECT_EQ(dispatch::read_argument<UpdateCheckSource>(good, "source").value(), UpdateCheckSource::while_open);
  auto no_trigger = json_call("install_local_update", json::object());
  EXPECT_EQ(dispatch::read_argument<std::optional<UpdateTrigger>>(no_trigger, "trigger").value(), std::nullopt);
}

TEST(UpdateRecords, StoredRecordsAreRead) {
  EXPECT_EQ(dispatch::read_json_text<std::vector<UpdateInstallPress>>(R"([{"fromVersion":"3.7.7","toVersion":null}])")
                .value(),
            (std::vector<UpdateInstallPress>{{std::nullopt, "3.7.7", std::nullopt}}));
  EXPECT_EQ(dispatch::read_json_text<InstallPageAnswer>("{}").value().skip_page, std::nullopt);
}

}  // namespace
}  // namespace quillory::update

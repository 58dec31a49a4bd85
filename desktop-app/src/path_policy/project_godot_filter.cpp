#include "path_policy/project_godot_filter.h"

#include <filesystem>
#include <iostream>

#include "common/text.h"
#include "path_policy/create_directory.h"
#include "path_policy/managed_git_blocks.h"
#include "path_policy/replace_write.h"
#include "platform/whole_file.h"

namespace quillory::path_policy {

namespace {

namespace fs = std::filesystem;

// The script's text before and after its keep_empty setting. It is sourced by "sh -c", so it
// needs no interpreter line; it keeps to POSIX sh so that every shell git uses runs it alike.
constexpr std::string_view kScriptHead = R"script(# Quillory's clean filter for project.godot. This repository's .git/config
# names it as filter "quillory-project", and the project's .gitattributes
# applies it to project.godot. Git runs it when project.godot is staged or
# compared: it reads the file on stdin and writes it on stdout without the
# [editor_plugins] entries of Quillory's editor plugin, which Quillory adds
# again every time it opens the project. Every other byte passes through.
# A Git without this filter commits the file as it is.
prefix='"res://addons/quillory_editor/'
)script";
constexpr std::string_view kScriptTail = R"script(cr=$(printf '\r')
nl='
'
ws=" $(printf '\t')"
pending=''
in_section=0
lead=''
held=''
written=0
dropped=0
trim() {
  t=${1%"$cr"}
  t=${t#"${t%%[!$ws]*}"}
  t=${t%"${t##*[!$ws]}"}
}
emit() {
  if [ "$in_section" = 1 ] && [ "$written" = 0 ]; then
    printf '%s%s' "$lead" "$held"
    written=1
  fi
  printf '%s%s' "$pending" "$1"
  pending=''
}
end_section() {
  if [ "$in_section" = 1 ] && [ "$written" = 0 ]; then
    if [ "$dropped" = 0 ]; then
      printf '%s%s' "$lead" "$held"
    elif [ "$1" = header ]; then
      printf '%s' "$lead"
    fi
  fi
  in_section=0
}
while :; do
  end=$nl
  if ! IFS= read -r line; then
    [ -z "$line" ] && break
    end=''
  fi
  trim "$line"
  if [ -z "$t" ]; then
    if [ "$in_section" = 1 ] && [ "$written" = 0 ]; then
      held=$held$line$end
    else
      pending=$pending$line$end
    fi
  else
    case $t in
      \[*\])
        case $t in
          *=*) is_header=0 ;;
          *) is_header=1 ;;
        esac ;;
      *) is_header=0 ;;
    esac
    if [ "$is_header" = 1 ]; then
      end_section header
      name=${t#\[}
      name=${name%\]}
      if [ "$name" = editor_plugins ]; then
        in_section=1
        lead=$pending
        pending=''
        held=$line$end
        written=0
        dropped=0
      else
        emit "$line$end"
      fi
    elif [ "$in_section" = 1 ]; then
      key=${t%%=*}
      key=${key%"${key##*[!$ws]}"}
      value=${t#*=}
      value=${value#"${value%%[!$ws]*}"}
      case $t in
        *=*) has_value=1 ;;
        *) has_value=0 ;;
      esac
      rewritten=0
      if [ "$has_value" = 1 ] && [ "$key" = enabled ]; then
        case $value in
          'PackedStringArray('*')')
            inner=${value#PackedStringArray(}
            inner=${inner%)}
            rest=''
            gone=0
            while :; do
              item=${inner%%,*}
              trim "$item"
              if [ -n "$t" ]; then
                case $t in
                  "$prefix"*) gone=1 ;;
                  *) if [ -z "$rest" ]; then rest=$t; else rest="$rest, $t"; fi ;;
                esac
              fi
              case $inner in
                *,*) inner=${inner#*,} ;;
                *) break ;;
              esac
            done
            if [ "$gone" = 1 ]; then
              rewritten=1
              dropped=1
              lineend=$end
              case $line in
                *"$cr") lineend=$cr$end ;;
              esac
              if [ -n "$rest" ] || [ "$keep_empty" = 1 ]; then
                emit "enabled=PackedStringArray($rest)$lineend"
              fi
            fi ;;
        esac
      fi
      [ "$rewritten" = 0 ] && emit "$line$end"
    else
      emit "$line$end"
    fi
  fi
  [ -z "$end" ] && break
done
end_section input
printf '%s' "$pending"
exit 0
)script";

std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

// Whether the config file's [filter "quillory-project"] section already names `command`.
bool config_names_command(std::string_view config, std::string_view command) {
  const std::string plain = "clean = " + std::string(command);
  const std::string quoted = "clean = " + git_double_quoted(command);
  bool in_section = false;
  while (!config.empty()) {
    std::size_t end = config.find('\n');
    std::string_view line = common::trim_unicode_white_space(config.substr(0, end));
    config.remove_prefix(end == std::string_view::npos ? config.size() : end + 1);
    if (line.starts_with('[')) {
      in_section = line == "[filter \"quillory-project\"]";
      continue;
    }
    if (in_section && (line == plain || line == quoted)) return true;
  }
  return false;
}

// A clean command that sourced the script from the work tree was the program's own earlier
// form, not the user's setting: it is not kept as the value to put back.
bool is_work_tree_script_reference(std::string_view value) {
  return value.find(kWorkTreeFilterScriptName) != std::string_view::npos;
}

}  // namespace

common::ErrorText project_godot_filter_write_error(std::string_view detail) {
  return common::ErrorText("project_godot_filter_write_failed", detail);
}

bool project_godot_filter_keep_empty(const std::optional<nlohmann::json>& record) {
  if (!record || !record->is_object()) return false;
  auto settings = record->find("settings");
  if (settings == record->end() || !settings->is_array()) return false;
  for (const nlohmann::json& entry : *settings) {
    if (!entry.is_object()) continue;
    auto text_is = [&](const char* name, std::string_view value) {
      auto found = entry.find(name);
      return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == value;
    };
    auto before = entry.find("before");
    if (text_is("file", "project.godot") && text_is("section", "editor_plugins") && text_is("key", "enabled") &&
        before != entry.end() && before->is_string()) {
      return true;
    }
  }
  return false;
}

std::string project_godot_filter_script(bool keep_empty) {
  std::string script(kScriptHead);
  script += keep_empty ? "keep_empty='1'\n" : "keep_empty='0'\n";
  script += kScriptTail;
  return script;
}

std::optional<std::string> project_godot_filter_script_path(std::string_view project_path,
                                                            const GitBlockServices& services) {
  std::optional<std::string> git_dir = services.find_git_dir(project_path);
  if (!git_dir) return std::nullopt;
  std::error_code ignored;
  fs::path absolute = fs::absolute(fs::path(*git_dir), ignored).lexically_normal();
  return (absolute / kGitDirFilterFolder / kGitDirFilterScriptName).string();
}

std::string project_godot_clean_command(std::string_view script_path) {
  std::string quoted = single_quoted(script_path);
  return "if [ -f " + quoted + " ]; then . " + quoted + "; else cat; fi";
}

common::Result<void> lay_down_project_godot_filter(const ProjectRoot& root, const GitBlockServices& services) {
  std::optional<std::string> git_dir = services.find_git_dir(root.path());
  if (!git_dir) return common::fail("project_godot_filter_no_repository");
  auto git_root = open_project_root(*git_dir);
  if (!git_root) return common::fail("project_godot_filter_dir_failed", git_root.error().text());
  auto made = project_rooted_create_dir_all(*git_root, kGitDirFilterFolder);
  if (!made) return common::fail("project_godot_filter_dir_failed", made.error().text());
  const std::string script =
      project_godot_filter_script(project_godot_filter_keep_empty(services.read_project_additions(root)));
  const std::string relative = std::string(kGitDirFilterFolder) + "/" + std::string(kGitDirFilterScriptName);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  if (!project_rooted_content_equals(*git_root, relative, bytes)) {
    auto written = project_rooted_write(*git_root, relative, bytes);
    if (!written) return std::unexpected(project_godot_filter_write_error(written.error().text()));
  }
  auto configured = configure_project_godot_filter(root, services);
  if (!configured) std::cerr << ("project_godot_filter_not_configured:" + configured.error().text() + "\n");
  return common::ok();
}

common::Result<void> configure_project_godot_filter(const ProjectRoot& root, const GitBlockServices& services) {
  if (!repository_relative_prefix(root.path())) return common::fail("project_godot_filter_no_repository");
  std::optional<std::string> script_path = project_godot_filter_script_path(root.path(), services);
  if (!script_path) return common::fail("project_godot_filter_no_repository");
  const std::string command = project_godot_clean_command(*script_path);
  if (std::optional<std::string> git_dir = services.find_git_dir(root.path())) {
    if (std::optional<std::string> config = platform::read_whole_file(fs::path(*git_dir) / "config")) {
      if (config_names_command(*config, command)) return common::ok();
    }
  }
  auto folder = services.process_argument_path(root.path());
  if (!folder) return std::unexpected(folder.error());
  const std::string section = "filter." + std::string(kProjectFilterName);
  const std::string key = section + ".clean";
  std::optional<std::string> current;
  if (auto got = services.run_git(*folder, {"config", "--local", "--get", key})) {
    std::string value = *got;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    if (value == command) return common::ok();
    current = std::move(value);
  }
  // --replace-all also takes out every earlier reference to a script in the work tree.
  auto set = services.run_git(*folder, {"config", "--local", "--replace-all", key, command});
  if (!set) return std::unexpected(set.error());
  std::optional<std::string> before = current;
  if (before && is_work_tree_script_reference(*before)) before.reset();
  auto recorded = services.project_additions_inventory(root, section, "clean", before);
  if (!recorded) return std::unexpected(recorded.error());
  (void)services.refresh_project_godot_index(*folder);
  return common::ok();
}

}  // namespace quillory::path_policy

#pragma once
// The argument records of the tuning, developer-settings and template commands: the dock's
// ask (`ask_dock`), the kept tuned values (`tune_keep`) and the template a project is made from
// (`template_create_project_chat`).
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_json.h"

namespace quillory::tuning {

enum class TurnKind : std::uint8_t { ask, build };

// A video recording run to attach to a dock turn.
struct DockAskVideoRun {
  std::string project_folder;
  std::string kind;
  friend bool operator==(const DockAskVideoRun&, const DockAskVideoRun&) = default;
};

// A chat turn to start from the editor's dock. Written back with all four keys.
struct DockAskTurn {
  std::string message;
  std::vector<std::string> attachments;
  std::optional<TurnKind> turn_kind;
  std::optional<DockAskVideoRun> video_run;
  friend bool operator==(const DockAskTurn&, const DockAskTurn&) = default;
};

// What the interface asks the engine editor's dock to show or do (`ask_dock`, key `ask`).
// Also read from an array of its values in field order, which may stop after `sessionId`; it
// is written back (`take_dock_asks`) with every key, null where absent.
struct DockAsk {
  std::string session_id;
  bool show = false;
  std::optional<DockAskTurn> turn;
  std::optional<nlohmann::json> context;
  std::optional<std::string> draft;
  std::optional<nlohmann::json> run;
  friend bool operator==(const DockAsk&, const DockAsk&) = default;
};

// One tuned value the user keeps in the project (`tune_keep`, key `changes`).
struct TuneKeepChange {
  std::string kind;
  std::optional<std::string> scene;
  std::optional<std::string> node;
  std::optional<std::string> resource;
  std::string property;
  std::string literal;
  std::string label;
  std::string from;
  std::string to;
  friend bool operator==(const TuneKeepChange&, const TuneKeepChange&) = default;
};

// The game template a project and its chat are made from (`template_create_project_chat`, key `template`).
struct TemplateCreateRequest {
  std::string id;
  std::string name;
  std::string version;
  std::string sha256;
  std::string archive_path;
  std::string world_kind;
  friend bool operator==(const TemplateCreateRequest&, const TemplateCreateRequest&) = default;
};

}  // namespace quillory::tuning

QUILLORY_ENUM_NAMES(tuning, TurnKind, 2, "ask", "build")

QUILLORY_RECORD(tuning, DockAskVideoRun, false)
    field("projectFolder", &DockAskVideoRun::project_folder),
    field("kind", &DockAskVideoRun::kind)
QUILLORY_RECORD_END

template <>
struct quillory::common::ReadsSequenceForm<quillory::tuning::DockAskVideoRun> : std::true_type {};

QUILLORY_RECORD(tuning, DockAskTurn, true)
    field("message", &DockAskTurn::message),
    field("attachments", &DockAskTurn::attachments, kDefaulted),
    field("turnKind", &DockAskTurn::turn_kind, kOptional),
    field("videoRun", &DockAskTurn::video_run, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(tuning, DockAsk, true)
    field("sessionId", &DockAsk::session_id),
    field("show", &DockAsk::show, kDefaulted),
    field("turn", &DockAsk::turn, kOptional),
    field("context", &DockAsk::context, kOptional),
    field("draft", &DockAsk::draft, kOptional),
    field("run", &DockAsk::run, kOptional)
QUILLORY_RECORD_END

template <>
struct quillory::common::ReadsSequenceForm<quillory::tuning::DockAsk> : std::true_type {};

QUILLORY_RECORD(tuning, TuneKeepChange, false)
    field("kind", &TuneKeepChange::kind),
    field("scene", &TuneKeepChange::scene, kOptional),
    field("node", &TuneKeepChange::node, kOptional),
    field("resource", &TuneKeepChange::resource, kOptional),
    field("property", &TuneKeepChange::property, kDefaulted),
    field("literal", &TuneKeepChange::literal, kDefaulted),
    field("label", &TuneKeepChange::label, kDefaulted),
    field("from", &TuneKeepChange::from, kDefaulted),
    field("to", &TuneKeepChange::to, kDefaulted)
QUILLORY_RECORD_END

QUILLORY_RECORD(tuning, TemplateCreateRequest, false)
    field("id", &TemplateCreateRequest::id),
    field("name", &TemplateCreateRequest::name),
    field("version", &TemplateCreateRequest::version),
    field("sha256", &TemplateCreateRequest::sha256),
    field("archivePath", &TemplateCreateRequest::archive_path),
    field("worldKind", &TemplateCreateRequest::world_kind)
QUILLORY_RECORD_END

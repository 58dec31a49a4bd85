import { countOf } from '../format';

/** Labels of the actions whose failures are worded; each is the subject of a failure title. */
const action = {
  startApp: 'Starting Quillory',
  openPage: 'Opening the page',
  openSignInPage: 'Opening the sign-in page',
  openInGodot: 'Open in Godot',
  closeEditor: 'Closing the editor',
  openChat: 'Opening the chat',
  openShip: 'Opening Publishing tools',
  moveChat: 'Moving the chat',
  showEditor: 'Show editor',
  newChat: 'New chat',
  sendMessage: 'Sending the message',
  pickModel: 'Choosing the model',
  secondWindow: 'Running a second instance',
  multiplayer: 'Changing Multiplayer',
  steamPage: 'Opening the Steam page',
  steamPageSave: 'Saving the Steam page',
  steamPageExport: 'Export .zip',
  steamPageArt: 'Making the capsule images',
  steamPageScreenshot: 'Adding the screenshot',
  steamPageRemoveScreenshot: 'Remove screenshot',
  steamPageTrailer: 'Adding the trailer',
  steamPageRemoveTrailer: 'Remove trailer',
  windowButton: 'The window button',
  update: 'Update',
  copyLink: 'Copy link',
  locateFolder: 'Locate folder',
  removeFromList: 'Remove from list',
  openProject: 'Opening the project',
  rename: 'Rename',
  renameGame: 'Rename project',
  deleteGame: 'Delete project',
  deleteChat: 'Delete',
  pinChat: 'Pin',
  archiveChat: 'Archive',
  sharePlaytest: 'Sharing for playtesting',
  banner: 'The banner action',
  videoStudio: 'Video studio',
  openDiscord: 'Opening Discord',
  play: 'Play',
  stop: 'Stop',
  makeYourOwn: 'New project',
  stopAgent: 'Stopping the agent',
  messageAgent: 'Sending to the agent',
  boost: 'Boost',
} as const;

export type FailureActionKey = keyof typeof action;

/** Sentences for failures about a project's folder or its engine, by failure code. */
const projectFolder: Readonly<Record<string, string>> = {
  project_kind_required:
    'This folder is empty, so there’s no project to open. Open the folder that holds project.godot, or create a new project.',
  project_path_not_plain_directory:
    'Quillory can’t use this folder: it’s a file, or a link or placeholder Quillory can’t follow. Choose the real folder instead.',
  project_link_target_unavailable:
    'This path goes through a junction or symbolic link to a folder that isn’t there. Check where the link points, or open the real folder.',
  project_folder_name_empty: 'Type a name for the folder.',
  project_folder_name_too_long: 'Use a shorter name: 120 characters at most.',
  project_folder_name_invalid: 'Pick another name for the folder.',
  project_folder_name_characters: 'A folder name can’t contain any of < > : " / \\ | ? *',
  project_folder_name_trailing_dot: 'A folder name can’t end with a dot.',
  project_folder_name_reserved: 'Windows keeps that name for devices. Pick another.',
  project_folder_name_taken:
    'There’s already a folder with that name next to this one. Pick another name.',
  project_folder_missing:
    'This project’s folder isn’t where Quillory last saw it. Use Locate folder… on its row on Home.',
  developer_godot_unreadable:
    'Quillory can’t open the Godot this project is set to use. If it was moved or deleted, use Godot version… on the project’s row on Home to pick it again or switch to the included Godot.',
  developer_godot_identity_changed:
    'Your Godot changed on disk while Quillory was starting it. Try again.',
  developer_godot_not_a_file:
    'The Godot this project is set to use isn’t a program Quillory can start. Use Godot version… on the project’s row on Home to pick another or switch to the included Godot.',
  developer_godot_path_invalid:
    'The Godot this project is set to use has a file name Quillory can’t read. Rename the file, then use Godot version… on the project’s row on Home to pick it again or switch to the included Godot.',
  developer_godot_script:
    'The Godot this project is set to use is a script that starts Godot, and Quillory needs the Godot program itself. Use Godot version… on the project’s row on Home to pick the Godot program, such as Godot’s standard download, or switch to the included Godot.',
  developer_godot_appimage:
    'The Godot this project is set to use is an AppImage, which runs Godot from a folder it mounts, and Quillory needs the Godot program itself. Extract it with --appimage-extract, then use Godot version… on the project’s row on Home to pick the Godot program in the squashfs-root folder or switch to the included Godot.',
  developer_godot_snap_unresolved:
    'The Godot this project is set to use is a snap, and Quillory couldn’t find the Godot program inside it. Use Godot version… on the project’s row on Home to pick it in the snap’s folder under /snap or switch to the included Godot.',
  developer_godot_started_another_program:
    'The Godot this project is set to use started another program in its place, so Quillory couldn’t check what was running and stopped it. Use Godot version… on the project’s row on Home to pick the Godot program itself, such as Godot’s standard download, or switch to the included Godot.',
  project_folder_editor_open: 'Close the editor first, then try again.',
  project_folder_game_running: 'Stop the game first, then try again.',
  project_folder_in_use:
    'Another program has a file in this folder open: a file manager window, a terminal or a code editor. Close it, then try again.',
  project_delete_trash_failed:
    'The folder couldn’t be moved to the Recycle Bin, so nothing was deleted.',
  project_delete_cancelled: 'Nothing was deleted.',
  project_deleted_chats_kept:
    'The folder is in the Recycle Bin, but its chats are still here. Use Remove from list on its row on Home.',
  chat_delete_director_turn_in_progress:
    'Quillory is still working on this project. Press Stop, then try again.',
  local_director_history_maintenance_timeout:
    'Quillory is still finishing a turn in this project. Wait for it to end or press Stop, then try again.',
  chat_not_found: 'One of this project’s chats was already gone, so nothing was removed. Try again.',
};

/** Where the system's bin is called the Trash (macOS and Linux), these codes read differently. */
const projectFolderTrash: Readonly<Record<string, string>> = {
  project_delete_trash_failed: 'The folder couldn’t be moved to the Trash, so nothing was deleted.',
  project_deleted_chats_kept:
    'The folder is in the Trash, but its chats are still here. Use Remove from list on its row on Home.',
};

export const failure = {
  action,
  projectFolder,
  projectFolderTrash,
  didntWork: (subject: string) => `${subject} didn't work.`,
  unknownDetail: 'Try again. If it fails the same way, report it.',
  errorCode: (code: string) => `Error code: ${code}`,
  report: 'Report on Discord',
  copyDetails: 'Copy details',
  askQuillory: 'Fix with Quillory',
  details: 'Details',
  toastRegion: 'Notifications (F8)',
  dismissToast: 'Dismiss notification',
  moreToasts: (count: number) => `${countOf(count, 'more notification', 'more notifications')}`,
  toastPrefix: { success: 'Done', warning: 'Warning', error: 'Error' },
} as const;

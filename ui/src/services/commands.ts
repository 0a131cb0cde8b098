import { LOGIN_PAGE_URL } from '../config';
import { openDialog } from './dialogs';
import { errorText } from './errors';
import { invoke } from './ipc';
import type {
  AppSettings,
  ClaudeStatus,
  Conversation,
  ConversationMeta,
  FileEntry,
  FileInfo,
  ScanEntry,
} from './types';

export async function readDirectory(path: string): Promise<FileEntry[]> {
  return invoke<FileEntry[]>('read_directory', { path });
}

/**
 * Creates the given folders of the vault where missing and walks them: every
 * folder entered and every ".md" file with its text, depth first, each once,
 * never through a link that leaves the vault.
 */
export async function scanItemFolders(vault: string, folders: string[]): Promise<ScanEntry[]> {
  return invoke<ScanEntry[]>('scan_item_folders', { vault, folders });
}

export async function readFile(path: string): Promise<string> {
  return invoke<string>('read_file', { path });
}

export async function writeFile(path: string, content: string): Promise<null> {
  return invoke<null>('write_file', { path, content });
}

export async function renameFile(oldPath: string, newPath: string): Promise<null> {
  return invoke<null>('rename_file', { oldPath, newPath });
}

export async function createFile(path: string, content: string): Promise<null> {
  return invoke<null>('create_file', { path, content });
}

export async function createDirectory(path: string): Promise<null> {
  return invoke<null>('create_directory', { path });
}

/** Removes a file, or a folder with everything in it. */
export async function deleteFile(path: string): Promise<null> {
  return invoke<null>('delete_file', { path });
}

export async function deleteDirectory(path: string): Promise<null> {
  return invoke<null>('delete_directory', { path });
}

export async function selectFolder(): Promise<string | null> {
  const picked = await openDialog({ directory: true, multiple: false, title: 'Select Vault Folder' });
  return picked as string | null;
}

export async function checkClaudeStatus(): Promise<ClaudeStatus> {
  return invoke<ClaudeStatus>('check_claude_status');
}

export async function runClaudeSetup(): Promise<null> {
  return invoke<null>('run_claude_setup');
}

export async function getSkills(): Promise<string[]> {
  return invoke<string[]>('get_skills');
}

export async function loadSettings(): Promise<AppSettings> {
  return invoke<AppSettings>('load_settings');
}

export async function saveSettings(settings: AppSettings): Promise<null> {
  return invoke<null>('save_settings', { settings });
}

export async function openLogin(): Promise<null> {
  return invoke<null>('open_login', { url: `${LOGIN_PAGE_URL}/login?from=app` });
}

/** Hands a URL (mail links, web pages) to the system's opener. */
export async function openUrl(url: string): Promise<null> {
  return invoke<null>('plugin:opener|open_url', { url });
}

export async function readFileBase64(path: string): Promise<string> {
  return invoke<string>('read_file_base64', { path });
}

export async function copyFileToVault(src: string, dest: string): Promise<null> {
  return invoke<null>('copy_file_to_vault', { src, dest });
}

export async function getFileInfo(path: string): Promise<FileInfo> {
  return invoke<FileInfo>('get_file_info', { path });
}

const NO_SUCH_PATH = 'File does not exist';

/**
 * What is at `path` now, hidden names included: its facts, or null when nothing is there.
 * Any other failure rejects: it does not tell that the path is free.
 */
export async function pathInfo(path: string): Promise<FileInfo | null> {
  try {
    return await getFileInfo(path);
  } catch (error) {
    if (errorText(error) === NO_SUCH_PATH) return null;
    throw error;
  }
}

export async function pickUploadFiles(): Promise<string[] | null> {
  const picked = await openDialog({ multiple: true, title: 'Upload Files to Vault' });
  if (picked === null || picked === undefined) return null;
  return Array.isArray(picked) ? picked : [picked];
}

export async function listConversations(): Promise<ConversationMeta[]> {
  return invoke<ConversationMeta[]>('list_conversations');
}

export async function loadConversation(conversationId: string): Promise<Conversation> {
  return invoke<Conversation>('load_conversation', { conversationId });
}

export async function saveConversation(conversation: Conversation): Promise<null> {
  return invoke<null>('save_conversation', { conversation });
}

export async function deleteConversation(conversationId: string): Promise<null> {
  return invoke<null>('delete_conversation', { conversationId });
}

export async function quicklookPreview(path: string): Promise<null> {
  return invoke<null>('quicklook_preview', { path });
}

export interface StartChatArgs {
  workspace: string;
  autoApprove: boolean;
  resumeSession?: string;
}

export async function startChat(args: StartChatArgs): Promise<string> {
  const sent: Record<string, unknown> = { workspace: args.workspace, autoApprove: args.autoApprove };
  if (args.resumeSession) sent.resumeSession = args.resumeSession;
  return invoke<string>('start_chat', sent);
}

export async function sendChatMessage(sessionId: string, message: string): Promise<null> {
  return invoke<null>('send_message', { sessionId, message, closeStdin: true });
}

export async function cancelChat(sessionId: string): Promise<null> {
  return invoke<null>('cancel_chat', { sessionId });
}

export async function searchFiles(workspace: string, query: string, limit: number): Promise<FileEntry[]> {
  return invoke<FileEntry[]>('search_files', { workspace, query, limit });
}

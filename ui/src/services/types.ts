// Records as the back end writes them (snake_case keys, except toolCalls).

export interface FileEntry {
  name: string;
  path: string;
  is_dir: boolean;
  children?: FileEntry[] | null;
}

export interface FileInfo {
  path: string;
  name: string;
  size: number;
  modified: number;
  is_dir: boolean;
}

/** One folder or item file of scan_item_folders; a file has its text or its read error. */
export interface ScanEntry {
  path: string;
  is_dir: boolean;
  content: string | null;
  error: string | null;
}

export interface McpServerConfig {
  id: string;
  name: string;
  server_type: string;
  command: string | null;
  url: string | null;
  env: Record<string, string> | null;
  enabled: boolean;
  is_context_saving: boolean | null;
}

export interface SlashCommand {
  id: string;
  name: string;
  hint: string | null;
  description: string;
  content: string;
}

export interface EnvSnippet {
  id: string;
  name: string;
  description: string;
  variables: Record<string, string>;
}

export interface AppSettings {
  auto_approve: boolean;
  selected_model: string;
  thinking_budget: string;
  mcp_servers: McpServerConfig[];
  slash_commands: SlashCommand[];
  env_snippets: EnvSnippet[];
  context_limits: Record<string, number>;
  vault_path?: string | null;
}

export interface ToolCall {
  id: string;
  name: string;
  input: unknown;
  status: string;
  result?: string | null;
  error?: string | null;
}

export interface ChatMessage {
  id: string;
  role: string;
  content: string;
  toolCalls?: ToolCall[] | null;
  timestamp: number;
}

export interface ConversationMeta {
  id: string;
  title: string;
  created_at: number;
  updated_at: number;
  message_count: number;
}

export interface Conversation extends ConversationMeta {
  messages: ChatMessage[];
}

export interface ClaudeStatus {
  installed: boolean;
  authenticated: boolean;
  error: string | null;
}

export interface ChatStreamEvent {
  session_id: string;
  event_type: 'init' | 'stream' | 'error' | 'done';
  data: unknown;
}

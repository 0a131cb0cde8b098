// The chat store. This is the seam other parts call to have the assistant act;
// the full store (runs, streaming, history) replaces it.
import { create } from 'zustand';

export interface SendOptions {
  autoApprove?: boolean;
  resumeSession?: string;
}

export interface ChatStore {
  isStreaming: boolean;
  /** Resolves true when the run was accepted (the tool was started and took the message). */
  sendMessage: (text: string, options?: SendOptions) => Promise<boolean>;
}

export const useChatStore = create<ChatStore>(() => ({
  isStreaming: false,
  sendMessage: async () => false,
}));

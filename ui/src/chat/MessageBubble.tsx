// One committed message of the conversation.
import { MessageView } from './MessageView';
import type { UiChatMessage } from './stream';

export function MessageBubble({ message }: { message: UiChatMessage }) {
  return <MessageView role={message.role} content={message.content} toolCalls={message.toolCalls} />;
}

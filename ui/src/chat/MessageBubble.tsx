// One committed message of the conversation.
import { memo } from 'react';
import type { UiChatMessage } from './stream';
import { TextBlock } from './TextBlock';
import { ThoughtBlock } from './ThoughtBlock';

export const MessageBubble = memo(function MessageBubble({ message }: { message: UiChatMessage }) {
  const user = message.role === 'user';
  return (
    <div className={`divavodi-message ${user ? 'divavodi-message-user' : 'divavodi-message-assistant'}`}>
      <div className="divavodi-message-content">
        {!user && message.toolCalls && message.toolCalls.length > 0 && <ThoughtBlock toolCalls={message.toolCalls} />}
        {message.content && <TextBlock content={message.content} />}
      </div>
    </div>
  );
});

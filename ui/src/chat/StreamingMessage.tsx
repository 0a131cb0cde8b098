// The reply while it arrives: a thinking line, its tool calls, an open question or its text so far.
import type { QuestionAnswer } from '../stores/chatStore';
import { MessageView } from './MessageView';
import type { ChatToolCall } from './stream';

interface Props {
  content: string;
  toolCalls: ChatToolCall[];
  onAnswerQuestion?: (answers: QuestionAnswer[]) => void;
}

export function StreamingMessage({ content, toolCalls, onAnswerQuestion }: Props) {
  return (
    <MessageView
      role="assistant"
      content={content}
      toolCalls={toolCalls}
      streaming
      onAnswerQuestion={onAnswerQuestion}
    />
  );
}

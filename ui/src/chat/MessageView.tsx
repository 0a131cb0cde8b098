// One message, committed or still arriving. Both forms share this one component so that a
// reply keeps its rendered text when it is committed instead of being drawn again.
import { memo } from 'react';
import type { QuestionAnswer } from '../stores/chatStore';
import { InlineQuestionForm } from './InlineQuestionForm';
import { questionsOf } from './questionForm';
import type { ChatToolCall } from './stream';
import { TextBlock } from './TextBlock';
import { ThoughtBlock, useElapsed } from './ThoughtBlock';
import { formatElapsed } from './toolDisplay';

interface Props {
  role: string;
  content: string;
  toolCalls?: ChatToolCall[] | null;
  streaming?: boolean;
  onAnswerQuestion?: (answers: QuestionAnswer[]) => void;
}

function ThinkingLine() {
  const elapsed = useElapsed(true);
  return <div className="divavodi-thinking-line">Thinking... {formatElapsed(elapsed)}</div>;
}

export const MessageView = memo(function MessageView({
  role,
  content,
  toolCalls,
  streaming = false,
  onAnswerQuestion,
}: Props) {
  const user = role === 'user';
  const calls = toolCalls ?? [];
  const hasText = streaming ? content.trim() !== '' : content !== '';
  const open = streaming ? calls.find((c) => c.name === 'AskUserQuestion' && c.status !== 'completed') : undefined;
  const questions = open ? questionsOf(open.input) : [];
  const others = calls.some((c) => c.name !== 'AskUserQuestion');
  return (
    <div className={`divavodi-message ${user ? 'divavodi-message-user' : 'divavodi-message-assistant'}`}>
      <div className="divavodi-message-content">
        {streaming && calls.length === 0 && !hasText && <ThinkingLine key="thinking" />}
        {!user &&
          others &&
          (streaming ? (
            <ThoughtBlock key="thought-live" toolCalls={calls} isStreaming />
          ) : (
            <ThoughtBlock key="thought" toolCalls={calls} />
          ))}
        {open && questions.length > 0 && onAnswerQuestion && (
          <InlineQuestionForm key={`question-${open.id}`} questions={questions} onAnswer={onAnswerQuestion} />
        )}
        {hasText && !open && <TextBlock key="text" content={content} streaming={streaming} />}
      </div>
    </div>
  );
});

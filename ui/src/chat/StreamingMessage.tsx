// The reply while it arrives: a thinking line, its tool calls, an open question or its text so far.
import type { QuestionAnswer } from '../stores/chatStore';
import { ChatMarkdown } from './ChatMarkdown';
import { InlineQuestionForm } from './InlineQuestionForm';
import { questionsOf } from './questionForm';
import type { ChatToolCall } from './stream';
import { ThoughtBlock, useElapsed } from './ThoughtBlock';
import { formatElapsed } from './toolDisplay';

interface Props {
  content: string;
  toolCalls: ChatToolCall[];
  onAnswerQuestion?: (answers: QuestionAnswer[]) => void;
}

export function StreamingMessage({ content, toolCalls, onAnswerQuestion }: Props) {
  const elapsed = useElapsed(true);
  const open = toolCalls.find((c) => c.name === 'AskUserQuestion' && c.status !== 'completed');
  const questions = open ? questionsOf(open.input) : [];
  const hasText = content.trim() !== '';
  const others = toolCalls.some((c) => c.name !== 'AskUserQuestion');
  return (
    <div className="divavodi-message divavodi-message-assistant">
      <div className="divavodi-message-content">
        {toolCalls.length === 0 && !hasText && (
          <div className="divavodi-thinking-line">Thinking... {formatElapsed(elapsed)}</div>
        )}
        {others && <ThoughtBlock toolCalls={toolCalls} isStreaming />}
        {open && questions.length > 0 && onAnswerQuestion && (
          <InlineQuestionForm key={open.id} questions={questions} onAnswer={onAnswerQuestion} />
        )}
        {hasText && !open && (
          <div className="divavodi-text-block">
            <ChatMarkdown content={content} streaming />
          </div>
        )}
      </div>
    </div>
  );
}

// The tool's open question: one group of choices per question and a Submit button.
import { useEffect, useRef, useState } from 'react';
import type { QuestionAnswer } from '../stores/chatStore';
import {
  buildAnswers,
  canSubmit,
  chooseOption,
  chooseOther,
  noChoice,
  optionMark,
  type Choice,
  type Question,
} from './questionForm';

function OtherField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <input
      ref={ref}
      className="divavodi-question-other-input"
      placeholder="Please specify..."
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function InlineQuestionForm({
  questions,
  onAnswer,
}: {
  questions: Question[];
  onAnswer: (a: QuestionAnswer[]) => void;
}) {
  const [choices, setChoices] = useState<Choice[]>(() => questions.map(noChoice));
  const update = (i: number, f: (c: Choice) => Choice) =>
    setChoices((all) => questions.map((_, j) => (j === i ? f(all[j] ?? noChoice()) : (all[j] ?? noChoice()))));
  return (
    <div className="divavodi-question-form">
      {questions.map((q, i) => {
        const multi = q.multiSelect === true;
        const c = choices[i] ?? noChoice();
        const options = Array.isArray(q.options) ? q.options : [];
        return (
          <div className="divavodi-question" key={i}>
            {q.header && <div className="divavodi-question-header">{q.header}</div>}
            {q.question && <div className="divavodi-question-text">{q.question}</div>}
            {multi && <div className="divavodi-question-hint">Select all that apply</div>}
            {options.length > 0 && (
              <div className="divavodi-question-options">
                {options.map((o, k) => {
                  const chosen = c.selected.includes(o.label);
                  return (
                    <button
                      type="button"
                      key={k}
                      className={chosen ? 'divavodi-question-option selected' : 'divavodi-question-option'}
                      onClick={() => update(i, (x) => chooseOption(x, o.label, multi))}
                    >
                      <span className="divavodi-question-mark">{optionMark(chosen, multi)}</span>
                      <span className="divavodi-question-label">{o.label}</span>
                      {o.description && <span className="divavodi-question-description">{o.description}</span>}
                    </button>
                  );
                })}
                <button
                  type="button"
                  className={c.other ? 'divavodi-question-option other selected' : 'divavodi-question-option other'}
                  onClick={() => update(i, (x) => chooseOther(x, multi))}
                >
                  <span className="divavodi-question-mark">{optionMark(c.other, multi)}</span>
                  <span className="divavodi-question-label">Something else</span>
                </button>
                {c.other && (
                  <OtherField value={c.otherText} onChange={(v) => update(i, (x) => ({ ...x, otherText: v }))} />
                )}
              </div>
            )}
          </div>
        );
      })}
      <button
        type="button"
        className="divavodi-question-submit"
        disabled={!canSubmit(questions, choices)}
        onClick={() => onAnswer(buildAnswers(questions, choices))}
      >
        Submit
      </button>
    </div>
  );
}

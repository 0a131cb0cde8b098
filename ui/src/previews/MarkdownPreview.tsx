// A note rendered as markdown below its properties; every link click goes to the pane, never the window.
import { useMemo } from 'react';
import Markdown from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import 'highlight.js/styles/github.css';
import { markdownComponents } from './markdownComponents';
import { PropertiesPanel } from './PropertiesPanel';
import type { MarkdownPreviewProps } from './registry';
import './previews.css';

const REMARK = [remarkGfm];
const REHYPE = [rehypeHighlight];

export function MarkdownPreview({ body, frontmatter, onLinkClick, scrollRef }: MarkdownPreviewProps) {
  const components = useMemo(() => markdownComponents(onLinkClick), [onLinkClick]);
  return (
    <div className="markdown-preview" ref={scrollRef}>
      {frontmatter && <PropertiesPanel frontmatter={frontmatter} />}
      <div className="markdown-body">
        <Markdown remarkPlugins={REMARK} rehypePlugins={REHYPE} components={components}>
          {body}
        </Markdown>
      </div>
    </div>
  );
}

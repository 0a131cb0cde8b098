// One markdown pipeline (GFM, highlighting) built once and shared by every block of every message.
import type { Element, Root, RootContent } from 'hast';
import { toJsxRuntime, type Options } from 'hast-util-to-jsx-runtime';
import { urlAttributes } from 'html-url-attributes';
import type { ReactElement } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { defaultUrlTransform, type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';

// Building it per block, as a <Markdown> element does, makes a new highlighter each time: its
// grammars registered and compiled again for every block (several ms each in this web view).
const pipeline = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypeHighlight)
  .freeze();

// What <Markdown> does to the tree before it becomes elements: raw HTML is shown as its text,
// and addresses with an unsafe protocol are emptied.
function clean(parent: Root | Element) {
  const children: RootContent[] = parent.children;
  for (let i = 0; i < children.length; i++) {
    const node = children[i];
    if (node.type === 'raw') {
      children[i] = { type: 'text', value: node.value };
    } else if (node.type === 'element') {
      for (const key in urlAttributes) {
        if (!Object.hasOwn(urlAttributes, key) || !Object.hasOwn(node.properties, key)) continue;
        const tags = urlAttributes[key];
        if (tags === null || tags.includes(node.tagName)) {
          node.properties[key] = defaultUrlTransform(String(node.properties[key] || ''));
        }
      }
      clean(node);
    }
  }
}

/**
 * The elements of one block of markdown, as <Markdown> with the same plug-ins would give them.
 * Without `passNode` the components get no syntax-tree node, so no tree outlives the call.
 * `adjust` may change the element tree before it becomes elements.
 */
export function renderMarkdown(
  text: string,
  components: Components,
  passNode = true,
  adjust?: (tree: Root) => void,
): ReactElement {
  const tree = pipeline.runSync(pipeline.parse(text), text);
  clean(tree);
  adjust?.(tree);
  return toJsxRuntime(tree, {
    Fragment,
    // the same components <Markdown> takes; only the two packages' typings of them differ
    components: components as Options['components'],
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
    passNode,
  }) as ReactElement;
}

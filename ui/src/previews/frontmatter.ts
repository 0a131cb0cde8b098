// Front matter of a markdown file; for now the whole text is the body.
export function parseFrontmatter(content: string): { frontmatter: Map<string, unknown> | null; body: string } {
  return { frontmatter: null, body: content };
}

// The picture and colour of a tree row, by the lower-cased extension of its name.
import {
  Braces,
  CircleDot,
  CodeXml,
  File,
  FileArchive,
  FileSpreadsheet,
  FileText,
  Film,
  Folder,
  FolderOpen,
  Image,
  LayoutDashboard,
  Music,
  Palette,
  Presentation,
  Rows3,
  Shield,
  SquareTerminal,
  type LucideIcon,
} from 'lucide-react';
import { fileExtension } from '../lib/fileKinds';

const MUTED = 'var(--b3-theme-on-surface)';

type Picture = LucideIcon | { letters: string };

interface IconRow {
  picture: Picture;
  color: string;
  /** What the picture shows, for tests and tooltips. */
  kind: string;
}

const ROWS: Array<[string[], IconRow]> = [
  [['md', 'markdown'], { picture: { letters: 'M↓' }, color: '#519aba', kind: 'markdown' }],
  [['xls', 'xlsx'], { picture: FileSpreadsheet, color: '#217346', kind: 'spreadsheet' }],
  [['doc', 'docx'], { picture: FileText, color: '#2b579a', kind: 'word' }],
  [['ppt', 'pptx'], { picture: Presentation, color: '#d24726', kind: 'presentation' }],
  [['pdf'], { picture: { letters: 'PDF' }, color: '#e53935', kind: 'pdf' }],
  [
    ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'ico', 'bmp', 'tiff', 'avif'],
    { picture: Image, color: '#e91e8c', kind: 'image' },
  ],
  [['mp3', 'wav', 'flac', 'aac', 'm4a', 'ogg', 'opus'], { picture: Music, color: '#ff7043', kind: 'audio' }],
  [['mp4', 'mov', 'avi', 'mkv', 'webm', 'flv', 'm4v'], { picture: Film, color: '#ab47bc', kind: 'video' }],
  [['zip', 'tar', 'gz', 'bz2', 'xz', '7z', 'rar'], { picture: FileArchive, color: '#78909c', kind: 'archive' }],
  [['csv', 'tsv'], { picture: Rows3, color: '#00897b', kind: 'rows' }],
  [['json'], { picture: Braces, color: '#cbcb41', kind: 'json' }],
  [['yaml', 'yml', 'toml'], { picture: FileText, color: '#f06292', kind: 'config' }],
  [['ts', 'tsx'], { picture: { letters: 'TS' }, color: '#3178c6', kind: 'ts' }],
  [['js', 'jsx', 'mjs', 'cjs'], { picture: { letters: 'JS' }, color: '#f7df1e', kind: 'js' }],
  [['css', 'scss', 'sass', 'less'], { picture: Palette, color: '#563d7c', kind: 'style' }],
  [['html', 'htm'], { picture: Shield, color: '#e44d26', kind: 'html' }],
  [['py'], { picture: { letters: 'py' }, color: '#3572A5', kind: 'python' }],
  [['rs'], { picture: CircleDot, color: '#dea584', kind: 'rust' }],
  [['canvas'], { picture: LayoutDashboard, color: '#8b5cf6', kind: 'canvas' }],
  [['sh', 'bash', 'zsh', 'fish', 'bat', 'ps1'], { picture: SquareTerminal, color: '#4caf50', kind: 'terminal' }],
  [
    ['go', 'java', 'c', 'cpp', 'h', 'hpp', 'cs', 'rb', 'php', 'swift', 'kt', 'scala', 'lua', 'r', 'sql', 'vim', 'xml'],
    { picture: CodeXml, color: MUTED, kind: 'code' },
  ],
];

const BY_EXTENSION = new Map<string, IconRow>(ROWS.flatMap(([exts, row]) => exts.map((ext) => [ext, row] as const)));
const PLAIN: IconRow = { picture: File, color: MUTED, kind: 'file' };

export function fileIcon(name: string): IconRow {
  return BY_EXTENSION.get(fileExtension(name)) ?? PLAIN;
}

function Letters({ text, color }: { text: string; color: string }) {
  return (
    <svg width={18} height={18} viewBox="0 0 24 24" aria-hidden="true">
      <rect x="1.5" y="3.5" width="21" height="17" rx="3" fill="none" stroke={color} strokeWidth="2" />
      <text
        x="12"
        y="16"
        textAnchor="middle"
        fontSize={text.length > 2 ? 8 : 10}
        fontWeight="700"
        fontFamily="sans-serif"
        fill={color}
      >
        {text}
      </text>
    </svg>
  );
}

export function NodeIcon({ name, isDir, isOpen }: { name: string; isDir: boolean; isOpen: boolean }) {
  if (isDir) {
    const FolderPicture = isOpen ? FolderOpen : Folder;
    return <FolderPicture size={18} color="var(--b3-theme-primary)" data-icon="folder" />;
  }
  const row = fileIcon(name);
  const { picture } = row;
  if ('letters' in picture) {
    return (
      <span data-icon={row.kind} style={{ display: 'inline-flex' }}>
        <Letters text={picture.letters} color={row.color} />
      </span>
    );
  }
  const Picture = picture;
  return <Picture size={18} color={row.color} data-icon={row.kind} />;
}

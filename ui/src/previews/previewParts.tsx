// What the Word and spreadsheet previews show around the document: the failure panel and the open-elsewhere footer.

export function PreviewFailed({ error, onOpen }: { error: string; onOpen: () => void }) {
  return (
    <div className="protyle__empty preview-failed">
      <div>Failed to preview: {error}</div>
      <button className="b3-button" onClick={onOpen}>
        Open in System App
      </button>
    </div>
  );
}

export function OpenInSystemFooter({ onOpen }: { onOpen: () => void }) {
  return (
    <div className="preview-footer">
      <button className="b3-button b3-button--text" title="Open in System App" onClick={onOpen}>
        Open in System App
      </button>
    </div>
  );
}

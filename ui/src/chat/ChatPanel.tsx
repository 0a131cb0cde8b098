// Holds the chat column's place until the chat is built into this version.
export function ChatPanel() {
  return (
    <div className="view-empty" data-testid="chat-panel">
      <div className="view-empty__title">Chat</div>
      <div className="view-empty__text">Chat is not available in this version yet.</div>
    </div>
  );
}

// The screenplay page's "分镜" button, pressed while the panel is open.
export function StoryboardToggle({ open, onToggle, className }: { open: boolean; onToggle: () => void; className?: string }) {
  return (
    <button type="button" className={className} aria-pressed={open} onClick={onToggle}>
      分镜
    </button>
  );
}

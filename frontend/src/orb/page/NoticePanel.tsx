import type { OrbController, ShownNotice } from "./orbController";

/** The result of a capture or a failure; a recorded item opens in the library. */
export function NoticePanel({ orb, notice }: { orb: OrbController; notice: ShownNotice }) {
  return (
    <section
      className={notice.failure ? "orb-notice orb-notice-failure" : "orb-notice"}
      role={notice.failure ? "alert" : "status"}
      onPointerEnter={() => orb.holdOpen(true)}
      onPointerLeave={() => orb.holdOpen(false)}
      onFocus={() => orb.holdOpen(true)}
      onBlur={() => orb.holdOpen(false)}
    >
      <p className="orb-notice-text">{notice.text}</p>
      <div className="orb-notice-bar">
        {notice.id !== null ? (
          <button type="button" className="orb-quiet-button" onClick={() => void orb.act("library", notice.id)}>
            查看
          </button>
        ) : null}
        {notice.undo ? (
          <button type="button" className="orb-quiet-button" onClick={() => void orb.act("show")}>
            撤销
          </button>
        ) : null}
        {notice.retry ? (
          <button type="button" className="orb-quiet-button" onClick={() => void orb.recordNote()}>
            重试
          </button>
        ) : null}
        <button type="button" className="orb-quiet-button" aria-label="关闭提示" onClick={() => void orb.closePanel()}>
          关闭
        </button>
      </div>
    </section>
  );
}

import { Dialog } from "../../shell/Dialog";
import { chineseNumber, shortDate } from "./memesModel";
import type { MemesPageState } from "./useMemesPage";
import { MEME_WIKI_HOST } from "./wikiHost";

/** "关于梗词库": where the entries come from, the folder, and the restore of the last backup. */
export function MemesAbout({ memes }: { memes: MemesPageState }) {
  const { setAbout, setConfirming, stats, confirming, openFolder, running, busy, restore } = memes;
  return (
    <Dialog label="关于梗词库" className="memes-about" onCancel={() => (setAbout(false), setConfirming(false))}>
      <h3>关于梗词库</h3>
      <p>{"词条来自梗维基（" + MEME_WIKI_HOST + "）的公开接口，版权归梗维基与原作者所有。目录与按需释义保存在本机，供写作参考。"}</p>
      <p>梗维基的内容可能有误。敏感度和年代根据标签与出处推算，可自行修改。词库按本机目录匹配，释义请求只发送词条标识。</p>
      <p>请勿整库转发。发现错误可以从「查看原词条」前往梗维基反馈。</p>
      <p className="memes-about-line">
        {(stats ? chineseNumber(stats.total) : "—") + " 条 · 更新 " + shortDate(stats?.lastSyncAt) + " · 完整核对 " + shortDate(stats?.lastFullScanAt)}
      </p>
      {confirming && <p>还原后，备份之后新增和编辑的词条会回到备份时的状态。可以撤销。</p>}
      <div className="meme-actions">
        <button type="button" onClick={() => void openFolder()}>
          打开词库文件夹
        </button>
        <button type="button" disabled={!stats?.hasBackup || running || busy} onClick={() => void restore()}>
          {confirming ? "确认还原" : "回到上次更新前"}
        </button>
        <button type="button" onClick={() => (setAbout(false), setConfirming(false))}>
          关闭
        </button>
      </div>
    </Dialog>
  );
}

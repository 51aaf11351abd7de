/** The meme wiki's host, named in the about dialog; the back end holds the same base. */
export const MEME_WIKI_HOST = "meme.quillstead.cn";

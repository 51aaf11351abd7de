import { describe, expect, it } from "vitest";
import { errorText, failureOffer, withOffer } from "./errors";

it.each([
  ["a string as is", "书已被其他窗口打开", "书已被其他窗口打开"],
  ["an Error's message", new Error("磁盘已满"), "磁盘已满"],
  ["an object with a string message", { message: "权限不足", code: 13 }, "权限不足"],
  ["a non-string message", { message: 42 }, "出了点问题，请重试"],
  ["a number", 500, "出了点问题，请重试"],
  ["null", null, "出了点问题，请重试"],
  ["undefined", undefined, "出了点问题，请重试"],
  ["an array", ["x"], "出了点问题，请重试"],
])("shows %s", (_name, failure, text) => {
  expect(errorText(failure)).toBe(text);
});

describe("a failure's offer", () => {
  const offer = { label: "复制", run: () => {} };
  it.each([
    ["one made with an offer", withOffer("没存上", offer), offer],
    ["a plain text", "没存上", undefined],
    ["an error without one", new Error("没存上"), undefined],
    ["an offer without a label", Object.assign(new Error("x"), { offer: { run: () => {} } }), undefined],
    ["nothing", null, undefined],
  ])("%s", (_name, failure, expected) => {
    expect(failureOffer(failure)).toBe(expected);
  });

  it("keeps the failure's text", () => {
    expect(errorText(withOffer("没存上", offer))).toBe("没存上");
  });
});

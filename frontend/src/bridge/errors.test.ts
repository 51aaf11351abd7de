import { expect, it } from "vitest";
import { errorText } from "./errors";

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

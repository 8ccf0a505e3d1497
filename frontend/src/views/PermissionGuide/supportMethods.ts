// The payment codes offered for voluntary support. The images shipped here are
// neutral samples; the maker's own codes replace them file for file.
import alipayImage from "./assets/alipay-support-placeholder.svg";
import wechatImage from "./assets/wechat-support-placeholder.svg";

export type SupportMethod = "wechat" | "alipay";

export interface SupportMethodInfo {
  id: SupportMethod;
  image: string;
  captionKey: string;
  captionClass: string;
  openKey: string;
  titleKey: string;
  altKey: string;
}

export const supportMethods: readonly SupportMethodInfo[] = [
  {
    id: "wechat",
    image: wechatImage,
    captionKey: "permissions.support.wechat",
    captionClass: "bg-green-600",
    openKey: "permissions.support.openWechat",
    titleKey: "permissions.support.wechatTitle",
    altKey: "permissions.support.wechatAlt",
  },
  {
    id: "alipay",
    image: alipayImage,
    captionKey: "permissions.support.alipay",
    captionClass: "bg-blue-600",
    openKey: "permissions.support.openAlipay",
    titleKey: "permissions.support.alipayTitle",
    altKey: "permissions.support.alipayAlt",
  },
];
